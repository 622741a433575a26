#include "services/audit/canonical/canonical.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/python_float.hpp"
#include "services/books/hashing/hashing.hpp"

namespace quorva::canonical {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_unit(std::string& out, unsigned unit) {
  const char escape[6] = {'\\',
                          'u',
                          hex_digits[(unit >> 12) & 0xf],
                          hex_digits[(unit >> 8) & 0xf],
                          hex_digits[(unit >> 4) & 0xf],
                          hex_digits[unit & 0xf]};
  out.append(escape, 6);
}

// The code point starting at text[at], and how many bytes it takes; a byte that does not start
// well-formed UTF-8 (overlong, surrogate, above U+10FFFF, cut short) is U+FFFD of length one.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, value = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, value = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {0xfffd, 1};
  }
  if (at + length > text.size()) return {0xfffd, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xc0) != 0x80) return {0xfffd, 1};
    value = (value << 6) | (next & 0x3f);
  }
  if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return {0xfffd, 1};
  return {value, length};
}

// Keys in code point order. For well-formed UTF-8 that is byte order; the decoded comparison
// also places a stray byte where U+FFFD would stand.
bool key_before(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto [ca, la] = next_code_point(a, i);
    const auto [cb, lb] = next_code_point(b, j);
    if (ca != cb) return ca < cb;
    i += la;
    j += lb;
  }
  return i == a.size() && j < b.size();
}

// Bytes that stand for themselves in a canonical string: printable ASCII but '"' and '\\'.
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c <= 0x7e; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return table;
}();

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of plain ASCII go in one append.
    std::size_t plain = at;
    while (plain < text.size() && plain_bytes[static_cast<unsigned char>(text[plain])]) ++plain;
    out.append(text.data() + at, plain - at);
    at = plain;
    if (at == text.size()) break;

    const auto [code, length] = next_code_point(text, at);
    at += length;
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (code > 0xffff) {
          const char32_t above = code - 0x10000;
          append_unit(out, 0xd800 + static_cast<unsigned>(above >> 10));
          append_unit(out, 0xdc00 + static_cast<unsigned>(above & 0x3ff));
        } else {
          append_unit(out, static_cast<unsigned>(code));
        }
    }
  }
  out += '"';
}

void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
  } else {
    out += python_float_repr(value);
  }
}

void append_canonical(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::number_integer: {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case Type::number_unsigned: {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case Type::number_float: append_double(out, value.get<double>()); return;
    case Type::string: append_string(out, value.get_ref<const std::string&>()); return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const nlohmann::json& element : value) {
        if (!first) out += ',';
        first = false;
        append_canonical(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      std::vector<const nlohmann::json::object_t::value_type*> members;
      members.reserve(value.size());
      for (const auto& member : value.get_ref<const nlohmann::json::object_t&>()) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return key_before(a->first, b->first); });
      out += '{';
      bool first = true;
      for (const auto* member : members) {
        if (!first) out += ',';
        first = false;
        append_string(out, member->first);
        out += ':';
        append_canonical(out, member->second);
      }
      out += '}';
      return;
    }
    case Type::binary:
    case Type::discarded: break;
  }
  throw std::invalid_argument("a value with no JSON form cannot be written as canonical JSON");
}

std::string canonical(const nlohmann::json& value) {
  std::string out;
  append_canonical(out, value);
  return out;
}

std::string sha256(const nlohmann::json& value) { return hashing::sha256_hex(canonical(value)); }

}  // namespace quorva::canonical
