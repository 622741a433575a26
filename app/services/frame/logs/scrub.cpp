#include "services/frame/logs/scrub.hpp"

#include <array>
#include <cctype>
#include <cstdio>

namespace quorva::logs {
namespace {

constexpr std::string_view removed = "[removed]";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bytes of multi-byte UTF-8 characters count as word characters, so a
// fingerprint glued to a non-ASCII letter is not a whole word.
bool is_word_char(char c) { return is_ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

bool is_key_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool ends_value(char c) { return is_white(c) || c == ',' || c == '&' || c == ';' || c == '"' || c == '\''; }

bool is_quote(char c) { return c == '"' || c == '\''; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equals_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// One provider key shape: a fixed prefix and a run of allowed characters.
struct KeyShape {
  std::string_view prefix;
  bool (*allowed)(char);
  std::size_t minimum_run;
  bool at_word_start;
};

std::string remove_key_shape(std::string_view text, const KeyShape& shape) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool boundary_ok = !shape.at_word_start || i == 0 || !is_word_char(text[i - 1]);
    if (boundary_ok && text.compare(i, shape.prefix.size(), shape.prefix) == 0) {
      std::size_t end = i + shape.prefix.size();
      while (end < text.size() && shape.allowed(text[end])) ++end;
      if (end - i - shape.prefix.size() >= shape.minimum_run) {
        out += removed;
        i = end;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string remove_fingerprints(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_lower_hex(text[i]) && (i == 0 || !is_word_char(text[i - 1]))) {
      std::size_t end = i;
      while (end < text.size() && is_lower_hex(text[end])) ++end;
      bool whole_word = end == text.size() || !is_word_char(text[end]);
      if (end - i == 64 && whole_word) {
        out += removed;
      } else {
        out.append(text.substr(i, end - i));
      }
      i = end;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

constexpr std::array<std::string_view, 12> credential_words = {
    "current_password", "confirm_password", "new_password", "authorization", "password", "passwd",
    "api_key",          "apikey",           "secret",       "session",       "cookie",   "token"};

// Where a credential value starts after `word` at `at`, or npos when the word
// is not followed by a separator and a value.
std::size_t value_start_after(std::string_view text, std::size_t at, std::size_t word_length) {
  std::size_t i = at + word_length;
  if (i < text.size() && is_quote(text[i])) ++i;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i >= text.size() || (text[i] != '=' && text[i] != ':')) return std::string_view::npos;
  ++i;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i < text.size() && is_quote(text[i])) ++i;
  if (i >= text.size() || ends_value(text[i])) return std::string_view::npos;
  return i;
}

std::size_t value_end(std::string_view text, std::size_t start) {
  while (start < text.size() && !ends_value(text[start])) ++start;
  return start;
}

bool is_scheme_word(std::string_view value) {
  if (value.empty() || value.size() > 32 || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
  for (char c : value) {
    if (!is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

// After "Authorization: Bearer" the credential follows the scheme word.
std::size_t extend_over_credential(std::string_view text, std::size_t value_begin, std::size_t end) {
  if (!is_scheme_word(text.substr(value_begin, end - value_begin))) return end;
  std::size_t next = end;
  while (next < text.size() && is_blank(text[next])) ++next;
  if (next == end || next >= text.size() || ends_value(text[next])) return end;
  return value_end(text, next);
}

std::string remove_credential_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (std::string_view word : credential_words) {
      if (!equals_ignoring_case(text, i, word)) continue;
      std::size_t start = value_start_after(text, i, word.size());
      if (start == std::string_view::npos) continue;
      std::size_t end = value_end(text, start);
      if (word == "authorization") end = extend_over_credential(text, start, end);
      out.append(text.substr(i, start - i));
      out += removed;
      i = end;
      replaced = true;
      break;
    }
    if (!replaced) {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

bool is_digit_or_letter(char c) { return is_ascii_alnum(c); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded_lower_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      out.push_back(lower(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]))));
      i += 2;
    } else {
      out.push_back(lower(name[i] == '+' ? ' ' : name[i]));
    }
  }
  return out;
}

bool is_key_like_name(std::string_view raw_name) {
  std::string name = decoded_lower_name(raw_name);
  static constexpr std::array<std::string_view, 8> fragments = {"token",   "pass",   "secret",     "auth",
                                                                "session", "cookie", "credential", "signature"};
  for (std::string_view fragment : fragments) {
    if (name.find(fragment) != std::string::npos) return true;
  }
  std::string_view view = name;
  return view.ends_with("key") || view.find("key_") != std::string_view::npos ||
         view.find("key-") != std::string_view::npos;
}

}  // namespace

std::string scrub(std::string_view text) {
  if (text.empty()) return {};
  static const std::array<KeyShape, 4> shapes = {{
      {"sk-", is_key_char, 12, true},
      {"sk-ant-", is_key_char, 12, false},
      {"AIza", is_key_char, 20, false},
      {"gsk_", is_digit_or_letter, 20, false},
  }};
  std::string current(text);
  for (const KeyShape& shape : shapes) current = remove_key_shape(current, shape);
  current = remove_fingerprints(current);
  return remove_credential_values(current);
}

std::string scrub_query_values(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && is_key_like_name(pair.substr(0, equals))) {
      out.append(pair.substr(0, equals + 1));
      out += removed;
    } else {
      out.append(pair);
    }
    if (end == query.size()) break;
    out.push_back('&');
    start = end + 1;
  }
  return out;
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      out += "\\u0085";
      i += 1;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace quorva::logs
