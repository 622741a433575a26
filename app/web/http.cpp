#include "web/http.hpp"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/text.hpp"

namespace quorva::web {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {
// Text the books can keep: valid UTF-8 without a NUL (the fingerprints are defined over UTF-8).
bool is_text(std::string_view value) {
  return value.find('\0') == std::string_view::npos && text::is_valid_utf8(value);
}

template <typename Map>
std::string first_value(const Map& map, std::string_view name, std::string_view fallback) {
  auto found = map.find(std::string(name));
  return found == map.end() ? std::string(fallback) : found->second;
}
}  // namespace

std::string Request::header(std::string_view name) const { return first_value(headers, name, ""); }
bool Request::has_header(std::string_view name) const { return headers.count(std::string(name)) > 0; }
std::string Request::query_value(std::string_view name, std::string_view fallback) const {
  return first_value(query, name, fallback);
}
bool Request::has_query(std::string_view name) const { return query.count(std::string(name)) > 0; }

void Request::check_form_text() const {
  if (form_text_checked) return;
  std::vector<std::string> refused;
  for (const auto& [name, value] : form) {
    if (is_text(name) && is_text(value)) continue;
    const std::string shown = is_text(name) && !name.empty() ? name : "a field";
    if (std::find(refused.begin(), refused.end(), shown) == refused.end()) refused.push_back(shown);
  }
  if (!refused.empty()) {
    std::string names;
    for (const std::string& name : refused) names += (names.empty() ? "" : ", ") + name;
    throw HttpError(400, "Quorva could not read the text in: " + names +
                             ". It holds characters that are not valid UTF-8 text, or a NUL character, so nothing "
                             "was saved. Go back, retype it and try again.");
  }
  form_text_checked = true;
}

std::string Request::form_value(std::string_view name, std::string_view fallback) const {
  check_form_text();
  return first_value(form, name, fallback);
}
bool Request::has_form(std::string_view name) const { return form.count(std::string(name)) > 0; }

std::vector<std::string> Request::form_values(std::string_view name) const {
  check_form_text();
  std::vector<std::string> values;
  auto [begin, end] = form.equal_range(std::string(name));
  for (auto it = begin; it != end; ++it) values.push_back(it->second);
  return values;
}

std::string Request::require_form(std::string_view name) const {
  check_form_text();
  auto found = form.find(std::string(name));
  if (found == form.end()) throw FormRejected({std::string(name)});
  return found->second;
}

long long Request::path_id(std::string_view name) const {
  auto found = path_params.find(std::string(name));
  if (found == path_params.end()) throw FormRejected({std::string(name)});
  long long value = 0;
  auto [end, error] = std::from_chars(found->second.data(), found->second.data() + found->second.size(), value);
  if (error != std::errc() || end != found->second.data() + found->second.size()) {
    throw FormRejected({std::string(name)});
  }
  return value;
}

std::string Request::cookie(std::string_view name) const {
  auto found = cookies.find(std::string(name));
  return found == cookies.end() ? std::string() : found->second;
}

bool Response::has_header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return true;
  }
  return false;
}

void Response::set_header(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string url_decode(std::string_view text, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

Fields parse_url_encoded(std::string_view text) {
  Fields fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        fields.emplace(url_decode(pair), "");
      } else {
        fields.emplace(url_decode(pair.substr(0, equals)), url_decode(pair.substr(equals + 1)));
      }
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace quorva::web
