#include "web/forms.hpp"

#include <cmath>
#include <cstdlib>

#include "core/text.hpp"

namespace quorva::web {

namespace {

// Sign, digits, optional point and fraction (at least one digit in all), optional exponent.
// Checked by hand: std::regex recurses once per character and a long field overflowed the stack.
bool has_number_shape(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

double form_number(std::string_view value, double fallback) {
  std::string cleaned;
  for (char c : value) {
    if (c != ',' && c != '$') cleaned.push_back(c);
  }
  cleaned = text::trim(cleaned);
  if (!has_number_shape(cleaned)) return fallback;
  double number = std::strtod(cleaned.c_str(), nullptr);
  if (!std::isfinite(number)) return fallback;
  return number;
}

std::optional<clock::Date> form_date(std::string_view value, std::optional<clock::Date> fallback) {
  if (auto date = clock::parse_iso_date(value)) return date;
  return fallback;
}

std::string safe_local_path(std::string_view value) {
  std::string trimmed = text::trim(value);
  if (trimmed.empty() || trimmed.front() != '/') return {};
  if (trimmed.rfind("//", 0) == 0) return {};
  for (unsigned char c : trimmed) {
    if (c == '\\' || c < 32) return {};
  }
  return trimmed;
}

}  // namespace quorva::web
