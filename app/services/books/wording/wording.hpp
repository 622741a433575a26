#pragma once
// The right noun and verb beside a count ("1 invoice", "3 invoices",
// "2 transactions do not balance"), so no page writes "invoice(s)".
//
// A count may be a whole number or a double; a double is truncated toward
// zero first (1.9 counts as 1, -0.5 as 0). A double that is not finite counts
// as 0. An empty plural form means "the singular with an s".

#include <concepts>
#include <string>
#include <string_view>

namespace quorva::wording {

// The singular when the count is 1, otherwise the plural form (or singular + "s").
std::string plural(double count, std::string_view singular, std::string_view plural_form = {});
std::string plural(long long count, std::string_view singular, std::string_view plural_form = {});

// The truncated count, a space and plural(): "1 invoice", "0 invoices", "2 entries".
std::string count_of(double count, std::string_view singular, std::string_view plural_form = {});
std::string count_of(long long count, std::string_view singular, std::string_view plural_form = {});

// `one` when the count is 1, otherwise `many`: agreeing(n, "is", "are").
std::string agreeing(double count, std::string_view one, std::string_view many);
std::string agreeing(long long count, std::string_view one, std::string_view many);

// Any other whole-number type (int, std::size_t ...) counts as itself.
template <std::integral T>
std::string plural(T count, std::string_view singular, std::string_view plural_form = {}) {
  return plural(static_cast<long long>(count), singular, plural_form);
}
template <std::integral T>
std::string count_of(T count, std::string_view singular, std::string_view plural_form = {}) {
  return count_of(static_cast<long long>(count), singular, plural_form);
}
template <std::integral T>
std::string agreeing(T count, std::string_view one, std::string_view many) {
  return agreeing(static_cast<long long>(count), one, many);
}

}  // namespace quorva::wording
