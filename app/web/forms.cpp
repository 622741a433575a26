#include "web/forms.hpp"

#include <cmath>
#include <cstdlib>

#include "core/text.hpp"

namespace quorva::web {

double form_number(std::string_view value, double fallback) {
  std::string cleaned;
  for (char c : value) {
    if (c != ',' && c != '$') cleaned.push_back(c);
  }
  cleaned = text::trim(cleaned);
  if (!text::has_number_shape(cleaned)) return fallback;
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
