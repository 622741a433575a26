#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorva::text {

std::string trim(std::string_view value) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && is_space(value[begin])) ++begin;
  while (end > begin && is_space(value[end - 1])) --end;
  return std::string(value.substr(begin, end - begin));
}

std::string to_lower(std::string_view value) {
  std::string out(value);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string to_upper(std::string_view value) {
  std::string out(value);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

bool starts_with_ci(std::string_view value, std::string_view prefix) {
  if (value.size() < prefix.size()) return false;
  return to_lower(value.substr(0, prefix.size())) == to_lower(prefix);
}

std::vector<std::string> split(std::string_view value, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = value.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(value.substr(start));
      return parts;
    }
    parts.emplace_back(value.substr(start, at - start));
    start = at + 1;
  }
}

std::string replace_all(std::string value, std::string_view from, std::string_view to) {
  if (from.empty()) return value;
  std::size_t at = 0;
  while ((at = value.find(from, at)) != std::string::npos) {
    value.replace(at, from.size(), to);
    at += to.size();
  }
  return value;
}

bool parse_whole_number(std::string_view value, long long& out) {
  if (value.empty()) return false;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(first, last, out);
  return error == std::errc() && end == last;
}

std::string cut_utf8(std::string_view value, std::size_t limit) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    if (count == limit) return std::string(value.substr(0, i));
    unsigned char c = static_cast<unsigned char>(value[i]);
    std::size_t width = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += width;
    ++count;
  }
  return std::string(value);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t size = bytes.size();
  while (i < size) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;  // a continuation byte, an overlong two-byte lead (C0, C1), or F5 and above
    }
    if (i + continuation >= size) return false;  // cut short at the end
    for (int k = 1; k <= continuation; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char from = k == 1 ? low : 0x80;
      const unsigned char to = k == 1 ? high : 0xBF;
      if (next < from || next > to) return false;
    }
    i += continuation + 1;
  }
  return true;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

std::string like_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 4);
  for (char c : value) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void append_html_escaped(std::string& out, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char* replacement = nullptr;
    switch (value[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&#34;"; break;
      case '\'': replacement = "&#39;"; break;
      default: continue;
    }
    out.append(value.data() + start, i - start);
    out += replacement;
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

std::string html_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 16);
  append_html_escaped(out, value);
  return out;
}

std::string group_thousands(std::string_view digits) {
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  std::string grouped;
  grouped.reserve(digits.size() + whole.size() / 3);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(whole[i]);
  }
  if (point != std::string_view::npos) grouped += digits.substr(point);
  return grouped;
}

std::string group_thousands(long long n) {
  const unsigned long long magnitude =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  return (n < 0 ? "-" : "") + group_thousands(std::string_view(std::to_string(magnitude)));
}

bool has_number_shape(std::string_view value) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    return i - start;
  };
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  std::size_t mantissa_digits = digits();
  if (i < value.size() && value[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return false;
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == value.size();
}

}  // namespace quorva::text
