#pragma once
// Exact decimal numbers for money: a coefficient and a power of ten.
//
// Arithmetic works like a decimal floating type with a 28-digit context:
// every sum, difference, product and quotient is exact when it fits in 28
// significant digits and is otherwise rounded to 28 digits, ties to even.
// A value keeps its scale ("12.50" stays 12.50), zero keeps its sign, and
// equal values compare equal whatever their scale (12.5 == 12.50).
//
// Money is never held in a double: doubles come in through from_double
// (shortest round-trip text) and go out through to_double.

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorva {

// How round_to settles a value exactly halfway between two results.
enum class Rounding {
  half_up,    // ties away from zero: 2.345 -> 2.35, -2.345 -> -2.35
  half_even,  // ties to the even neighbour: 2.5 -> 2, 3.5 -> 4
};

// A result that needs more digits than the 28 the arithmetic carries, such as
// rounding 10^26 dollars to the cent.
class DecimalOverflow : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

class Decimal {
 public:
  // Significant digits every arithmetic result is rounded to.
  static constexpr int precision = 28;

  // Zero ("0").
  constexpr Decimal() = default;

  // A whole number, exactly (exponent 0). Characters are not numbers here.
  template <std::integral T>
  requires(
      !std::same_as<T, char> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
      !std::same_as<
          T, char32_t>) constexpr Decimal(T value) {  // NOLINT: implicit on purpose, so `amount * 2` reads naturally
    if constexpr (std::is_signed_v<T>) {
      negative_ = value < 0;
      // -(value + 1) + 1 avoids overflow on the most negative value.
      coefficient_ =
          negative_ ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
    } else {
      coefficient_ = static_cast<unsigned __int128>(value);
    }
  }

  // coefficient × 10^exponent, exactly: scaled(1250, -2) is 12.50.
  static constexpr Decimal scaled(std::int64_t coefficient, int exponent) {
    Decimal result(coefficient);
    result.exponent_ = exponent;
    return result;
  }

  // Reads sign, digits, an optional point and fraction, and an optional
  // exponent ("-12.50", "+.5", "7.", "1e-3", "2.5E+4"). The whole text must
  // be the number: no blanks, no thousands separators, no "inf" or "nan".
  // Nothing when the text is not a number. More than 38 significant digits
  // are rounded to 38, ties to even.
  static std::optional<Decimal> from_string(std::string_view text);

  // The double's shortest round-trip text read as a decimal (0.1 is one
  // tenth, 1200.0 is 1200.0, -0.0 is -0.0). Nothing for infinities and NaN.
  static std::optional<Decimal> from_double(double value);

  // Arithmetic results rounded to 28 significant digits, ties to even.
  // Division by zero throws std::domain_error; a result beyond the
  // exponent range (about 10^999999) throws DecimalOverflow.
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
  Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
  Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
  Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

  // The value with its sign turned; -(0) is 0, never -0. Like any result,
  // a value of more than 28 digits comes back rounded to 28.
  Decimal operator-() const;
  // The magnitude; abs(-0.00) is 0.00. Rounded to 28 digits as above.
  Decimal abs() const;

  // Numeric comparison: scale and the sign of zero do not matter.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b);

  // True for zero of either sign and any scale.
  bool is_zero() const { return coefficient_ == 0; }
  // -1, 0 or 1; zero of either sign gives 0.
  int sign() const { return is_zero() ? 0 : (negative_ ? -1 : 1); }
  // The power of ten of the last digit kept: 12.50 has exponent -2.
  int exponent() const { return exponent_; }

  // The value rounded to `places` digits after the point (a negative count
  // rounds to tens, hundreds ...), with exactly that scale: 12.5 to 2
  // places is 12.50. Throws DecimalOverflow when the result would need
  // more than 28 significant digits.
  Decimal round_to(int places, Rounding mode) const;

  // Plain digits, never an exponent: "12.50", "-0.5", "100000", "-0.00".
  // A value whose plain text would run past a thousand digits (never money)
  // is written with an exponent instead ("1E+5000").
  std::string to_string() const;

  // The nearest double (infinite beyond the double range).
  double to_double() const;

  // The value as a whole number of cents when it has exactly two decimal places
  // (as money() leaves it) and fewer than 16 digits; nothing otherwise.
  std::optional<std::int64_t> exact_cents() const {
    if (exponent_ != -2 || coefficient_ >= 1'000'000'000'000'000ULL) return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(coefficient_);
    return negative_ ? -magnitude : magnitude;
  }

 private:
  friend struct DecimalBuilder;

  unsigned __int128 coefficient_ = 0;  // the digits, without sign; at most 38 of them
  std::int32_t exponent_ = 0;
  bool negative_ = false;  // set for negative numbers and negative zero
};

}  // namespace quorva
