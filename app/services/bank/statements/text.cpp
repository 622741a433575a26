// Turning a statement file's bytes into UTF-8 text, whatever encoding the bank wrote.

#include <array>
#include <cstdint>
#include <optional>

#include "core/text.hpp"
#include "services/bank/statements/statements.hpp"

namespace quorva::bank::statements {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The branches pick one to four bytes by the size of the code point: the first byte carries the
// length in its high bits, and each later byte carries six more bits under 0x80. For example,
// 0x20AC takes the three-byte branch and becomes E2 82 AC. Surrogates are not checked for here, so
// from_utf16 has to pair or replace them first.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Windows-1252's characters for bytes 0x80 to 0x9F. The five bytes it leaves undefined map to
// the control character of the same number, as ISO 8859-1 would read them.
constexpr std::array<char32_t, 32> windows_1252_high = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string from_windows_1252(std::string_view bytes) {
  std::string out;
  // One eighth extra leaves room for some characters that grow to two or three bytes; text with
  // more of them simply makes the string grow.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      out += byte;
    } else if (value < 0xA0) {
      append_utf8(out, windows_1252_high[value - 0x80]);
    } else {
      // From 0xA0 up, the byte's number is also its code point, so 0xE9 is written as C3 A9.
      append_utf8(out, value);
    }
  }
  return out;
}

// UTF-16 after its byte-order mark. Unpaired surrogates and an odd last byte become U+FFFD.
std::string from_utf16(std::string_view bytes, bool big_endian) {
  auto unit_at = [&](std::size_t i) -> std::uint16_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<std::uint16_t>(first << 8 | second)
                      : static_cast<std::uint16_t>(second << 8 | first);
  };
  std::string out;
  out.reserve(bytes.size() / 2);
  std::size_t i = 0;
  // Only whole two-byte units are read, so i stops on an odd last byte if there is one, and the
  // check after the loop depends on that.
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint16_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 < bytes.size()) {
        const std::uint16_t trail = unit_at(i + 2);
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
          // Each half of a pair gives ten bits: D83D followed by DE00 is 0x10000 + 0xF400 + 0x200
          // = 0x1F600. The extra step of two skips the trail unit; after an unpaired lead only the
          // lead is consumed, and the next unit is read on its own.
          append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (trail - 0xDC00));
          i += 2;
          continue;
        }
      }
      append_utf8(out, replacement_character);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, replacement_character);
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) append_utf8(out, replacement_character);
  return out;
}

bool starts_with_bytes(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_le_mark = "\xFF\xFE";
constexpr std::string_view utf16_be_mark = "\xFE\xFF";

// Text in any encoding but UTF-8 (with or without its mark): nothing for UTF-8.
std::optional<std::string> decode_other(std::string_view bytes) {
  if (starts_with_bytes(bytes, utf16_le_mark)) return from_utf16(bytes.substr(utf16_le_mark.size()), false);
  if (starts_with_bytes(bytes, utf16_be_mark)) return from_utf16(bytes.substr(utf16_be_mark.size()), true);
  if (starts_with_bytes(bytes, utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  if (text::is_valid_utf8(bytes)) return std::nullopt;
  return from_windows_1252(bytes);
}

}  // namespace

std::string decode(std::string_view bytes) {
  if (std::optional<std::string> text = decode_other(bytes)) return std::move(*text);
  if (starts_with_bytes(bytes, utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  return std::string(bytes);
}

// Keeps the caller's buffer for text that is already UTF-8, removing the mark in place instead of
// copying a whole statement.
std::string decode(std::string&& bytes) {
  if (std::optional<std::string> text = decode_other(bytes)) return std::move(*text);
  if (starts_with_bytes(bytes, utf8_mark)) bytes.erase(0, utf8_mark.size());
  return std::move(bytes);
}

}  // namespace quorva::bank::statements
