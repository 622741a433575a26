#pragma once
// The one place money is converted, rounded, added up, split for GST and
// written for display. Every amount goes through these helpers so that
// totals come out to the cent and every rounding decision is the same one:
// half up (ties away from zero), the way a bank statement reads.
//
// Every helper accepts any "money-ish" value: a Decimal, a double (read
// through its shortest text, so 0.1 is one tenth), a whole number, text
// ("-$1,234.50"), a JSON value or an optional of one of those.

#include "core/decimal.hpp"

#include <concepts>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>

namespace quorva::money {

inline constexpr Decimal CENT = Decimal::scaled(1, -2);
inline constexpr Decimal ZERO = Decimal::scaled(0, -2);
inline constexpr Decimal GST_RATE = Decimal::scaled(15, -2);

// ---- Reading values -------------------------------------------------------

// An exact decimal, returned as it is.
Decimal to_decimal(const Decimal& value);
// The double's shortest round-trip text read exactly; infinity and NaN give 0.00.
Decimal to_decimal(double value);
// Text trimmed, every "," and "$" removed, then read as sign, digits, optional
// point and fraction, optional exponent. Anything else (empty text, "abc",
// "(12.00)", "nan", "inf") gives 0.00.
Decimal to_decimal(std::string_view text);
Decimal to_decimal(const std::string& text);
Decimal to_decimal(const char* text);
// A number as a person types it into a form, trimmed: an optional sign, then digits that are
// either plain or grouped in threes by commas (1,250 but not 12,50 or 1,2345), then an
// optional point and fraction; at least one digit. Nothing for anything else: an exponent
// ("1e5"), a second point, "inf", "nan", letters, empty text. Every screen that reads a typed
// amount or quantity reads it here.
std::optional<Decimal> parse_typed_number(std::string_view text);
// The same with an optional "$" before the digits, on either side of the sign and followed by
// blanks or not: "$1,250.50", "-$3.10", "$-3.10", "$ 5".
std::optional<Decimal> parse_typed_amount(std::string_view text);

// null gives 0.00; numbers and text as above; true and false are 1 and 0;
// arrays and objects give 0.00.
Decimal to_decimal(const nlohmann::json& value);
Decimal to_decimal(const nlohmann::ordered_json& value);

// A whole number, exactly.
template <std::integral T>
Decimal to_decimal(T value) {
  return Decimal(value);
}

// Nothing gives 0.00.
template <class T>
Decimal to_decimal(const std::optional<T>& value) {
  return value ? to_decimal(*value) : ZERO;
}

// ---- Rounding ---------------------------------------------------------------

// The value rounded to the cent, ties away from zero: 2.345 -> 2.35,
// -2.345 -> -2.35, 2.344 -> 2.34. A tiny negative value gives -0.00, which
// equals zero and displays as $0.00. Throws DecimalOverflow from 10^26
// dollars up (more than 28 significant digits).
Decimal money(const Decimal& value);
template <class T>
Decimal money(const T& value) {
  return money(to_decimal(value));
}

// money(value) as the nearest double, ready to be stored.
double amount(const Decimal& value);
template <class T>
double amount(const T& value) {
  return amount(to_decimal(value));
}

// The exact sum of every value, rounded to the cent once at the end (not each
// term): total({0.004, 0.004}) is 0.01.
template <std::ranges::input_range Range>
Decimal total(const Range& values) {
  Decimal sum = ZERO;
  for (const auto& value : values) sum += to_decimal(value);
  return money(sum);
}
template <class T>
Decimal total(std::initializer_list<T> values) {
  Decimal sum = ZERO;
  for (const auto& value : values) sum += to_decimal(value);
  return money(sum);
}

// ---- GST ----------------------------------------------------------------------

struct GstSplit {
  Decimal net;
  Decimal gst;
  Decimal total;
};

// The only GST split in the program. The value is rounded with money().
// - rate zero or below: net = total = value, gst = 0.00;
// - inclusive (value already holds GST): net = money(value / (1 + rate)),
//   gst = money(value - net), total = value;
// - exclusive (GST added on top): net = value, gst = money(value × rate),
//   total = money(net + gst).
// 100.00 inclusive: 86.96 + 13.04 = 100.00; 100.00 exclusive: 100.00 + 15.00 = 115.00.
GstSplit split_gst(const Decimal& value, bool inclusive, const Decimal& rate = GST_RATE);
template <class Value, class Rate = Decimal>
GstSplit split_gst(const Value& value, bool inclusive, const Rate& rate = GST_RATE) {
  return split_gst(to_decimal(value), inclusive, to_decimal(rate));
}

// ---- Display -------------------------------------------------------------------

// money(value) as display text: a minus sign when below zero (never for
// -0.00), the symbol, the digits with a comma between groups of three and
// exactly two decimals: 250 -> "$250.00", -0.5 -> "-$0.50", 1234567.891 ->
// "$1,234,567.89". With blank_when_zero, an amount that rounds to zero gives
// "". An empty symbol gives the plain form ("-8.00").
std::string format_money(const Decimal& value, std::string_view symbol = "$", bool blank_when_zero = false);
template <class T>
std::string format_money(const T& value, std::string_view symbol = "$", bool blank_when_zero = false) {
  return format_money(to_decimal(value), symbol, blank_when_zero);
}

// money(value) rounded to a whole number, ties to even, with a comma between
// groups of three: 1234.5 -> "1,234", 1235.5 -> "1,236". A result of zero has
// no minus sign. Chart value labels use it on the absolute amount.
std::string format_whole(const Decimal& value);
template <class T>
std::string format_whole(const T& value) {
  return format_whole(to_decimal(value));
}

// format_whole(value) followed by "%": 12.5 -> "12%", 13.5 -> "14%", -7.25 -> "-7%".
std::string format_percent(const Decimal& value);
template <class T>
std::string format_percent(const T& value) {
  return format_percent(to_decimal(value));
}

}  // namespace quorva::money
