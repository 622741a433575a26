#include "services/books/wording/wording.hpp"

#include <cmath>
#include <cstdio>

namespace quorva::wording {
namespace {

// A double count truncated toward zero, as the digits it is written with.
std::string whole_text(double count) {
  if (!std::isfinite(count)) return "0";
  const double whole = std::trunc(count);
  if (whole == 0) return "0";  // never "-0"
  char buffer[400];            // the largest double has 309 digits
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

bool is_one(double count) { return std::isfinite(count) && std::trunc(count) == 1; }

std::string pick_plural(bool one, std::string_view singular, std::string_view plural_form) {
  if (one) return std::string(singular);
  if (!plural_form.empty()) return std::string(plural_form);
  return std::string(singular) + "s";
}

}  // namespace

std::string plural(double count, std::string_view singular, std::string_view plural_form) {
  return pick_plural(is_one(count), singular, plural_form);
}

std::string plural(long long count, std::string_view singular, std::string_view plural_form) {
  return pick_plural(count == 1, singular, plural_form);
}

std::string count_of(double count, std::string_view singular, std::string_view plural_form) {
  return whole_text(count) + " " + plural(count, singular, plural_form);
}

std::string count_of(long long count, std::string_view singular, std::string_view plural_form) {
  return std::to_string(count) + " " + plural(count, singular, plural_form);
}

std::string agreeing(double count, std::string_view one, std::string_view many) {
  return std::string(is_one(count) ? one : many);
}

std::string agreeing(long long count, std::string_view one, std::string_view many) {
  return std::string(count == 1 ? one : many);
}

}  // namespace quorva::wording
