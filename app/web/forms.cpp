#include "web/forms.hpp"

#include <cmath>

#include "core/text.hpp"
#include "services/books/money/money.hpp"

namespace quorva::web {

double form_number(std::string_view value, double fallback) {
  const std::optional<Decimal> number = money::parse_typed_amount(value);
  if (!number) return fallback;
  const double as_double = number->to_double();
  return std::isfinite(as_double) ? as_double : fallback;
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
