#include "core/decimal.hpp"

#include "core/python_float.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quorva {
namespace {

using u128 = unsigned __int128;
using u64 = std::uint64_t;

constexpr int kPrecision = Decimal::precision;
// A stored coefficient holds at most 38 digits: 10^38 - 1 still fits in 128 bits.
constexpr int kMaxStoredDigits = 38;

// The exponent range of the 28-digit context; results beyond it overflow or
// fade into subnormal values, as in any decimal floating type.
constexpr std::int64_t kEmax = 999'999;
constexpr std::int64_t kEmin = -999'999;
constexpr std::int64_t kEtiny = kEmin - (kPrecision - 1);
constexpr std::int64_t kEtop = kEmax - (kPrecision - 1);

// Exponents read from text are held within this bound so sums of two never overflow.
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// Beyond this many characters to_string switches to exponent form.
constexpr std::int64_t kPlainTextLimit = 1000;

constexpr std::array<u128, 39> make_powers_of_ten() {
  std::array<u128, 39> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}
constexpr auto kPow10 = make_powers_of_ten();
constexpr u64 kPow10_19 = 10'000'000'000'000'000'000ULL;

// Digits of v; zero has one digit.
int digit_count(u128 v) {
  int n = 1;
  while (n < static_cast<int>(kPow10.size()) && v >= kPow10[n]) ++n;
  return n;
}

std::string u128_to_string(u128 v) {
  if (v == 0) return "0";
  std::string text;
  while (v != 0) {
    text.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(text.begin(), text.end());
  return text;
}

// An unsigned integer wide enough for the exact intermediate results of the
// arithmetic: a product of two 38-digit coefficients, or a coefficient
// shifted left by up to 38 digits before an addition or division.
class Wide {
 public:
  Wide() = default;
  explicit Wide(u128 v) : limbs_{static_cast<u64>(v), static_cast<u64>(v >> 64), 0, 0, 0} {}

  bool is_zero() const {
    return std::all_of(limbs_.begin(), limbs_.end(), [](u64 limb) { return limb == 0; });
  }
  bool fits_u128() const { return limbs_[2] == 0 && limbs_[3] == 0 && limbs_[4] == 0; }
  u128 low() const { return (static_cast<u128>(limbs_[1]) << 64) | limbs_[0]; }
  bool is_odd() const { return (limbs_[0] & 1) != 0; }

  void multiply_small(u64 factor) {
    u128 carry = 0;
    for (auto& limb : limbs_) {
      const u128 t = static_cast<u128>(limb) * factor + carry;
      limb = static_cast<u64>(t);
      carry = t >> 64;
    }
  }

  void multiply_pow10(std::int64_t n) {
    for (; n >= 19; n -= 19) multiply_small(kPow10_19);
    if (n > 0) multiply_small(static_cast<u64>(kPow10[n]));
  }

  // Divides in place; returns the remainder.
  u64 divide_small(u64 divisor) {
    u128 remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      const u128 current = (remainder << 64) | limbs_[i];
      limbs_[i] = static_cast<u64>(current / divisor);
      remainder = current % divisor;
    }
    return static_cast<u64>(remainder);
  }

  void add(const Wide& other) {
    u128 carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const u128 t = static_cast<u128>(limbs_[i]) + other.limbs_[i] + carry;
      limbs_[i] = static_cast<u64>(t);
      carry = t >> 64;
    }
  }

  // Requires *this >= other.
  void subtract(const Wide& other) {
    u64 borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const u128 take = static_cast<u128>(other.limbs_[i]) + borrow;
      borrow = static_cast<u128>(limbs_[i]) < take ? 1 : 0;
      limbs_[i] = static_cast<u64>(static_cast<u128>(limbs_[i]) - take);
    }
  }

  int bit_length() const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limbs_[i] != 0) return i * 64 + 64 - __builtin_clzll(limbs_[i]);
    }
    return 0;
  }
  bool bit(int i) const { return ((limbs_[i / 64] >> (i % 64)) & 1) != 0; }

  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const Wide& a, const Wide& b) = default;

  static Wide product(u128 a, u128 b) {
    Wide low_part(a);
    low_part.multiply_small(static_cast<u64>(b));
    Wide high_part(a);
    high_part.multiply_small(static_cast<u64>(b >> 64));
    for (int i = kLimbs - 1; i > 0; --i) high_part.limbs_[i] = high_part.limbs_[i - 1];
    high_part.limbs_[0] = 0;
    low_part.add(high_part);
    return low_part;
  }

 private:
  static constexpr int kLimbs = 5;
  std::array<u64, kLimbs> limbs_{};
};

int digit_count(Wide w) {
  int n = 0;
  while (!w.fits_u128()) {
    w.divide_small(kPow10_19);
    n += 19;
  }
  return n + digit_count(w.low());
}

// Quotient and remainder of a wide numerator by a 128-bit divisor, by long
// division one bit at a time (division is rare: GST splits, ratios).
std::pair<Wide, u128> divide(const Wide& numerator, u128 divisor) {
  if (numerator.fits_u128()) return {Wide(numerator.low() / divisor), numerator.low() % divisor};
  Wide quotient;
  Wide one(1);
  u128 remainder = 0;
  for (int i = numerator.bit_length() - 1; i >= 0; --i) {
    const bool carry = (remainder >> 127) != 0;
    remainder = (remainder << 1) | (numerator.bit(i) ? 1 : 0);
    // With the carry the true remainder exceeds 2^128 > divisor; the
    // wrapped subtraction still gives the right value below the divisor.
    const bool subtract = carry || remainder >= divisor;
    if (subtract) remainder -= divisor;
    quotient.add(quotient);  // shift left by one
    if (subtract) quotient.add(one);
  }
  return {quotient, remainder};
}

// Drops the last `drop` (>= 1) of the `digits` digits of value and rounds what
// is left by mode. The result may gain a digit (999.6 -> 1000).
Wide drop_digits(Wide value, std::int64_t drop, int digits, Rounding mode) {
  // Less than a tenth of the last kept unit rounds to zero in both half modes.
  if (drop > digits) return Wide();
  bool sticky = false;
  std::int64_t rest = drop - 1;
  for (; rest >= 19; rest -= 19) sticky |= value.divide_small(kPow10_19) != 0;
  if (rest > 0) sticky |= value.divide_small(static_cast<u64>(kPow10[rest])) != 0;
  const u64 first_dropped = value.divide_small(10);
  const bool round_up = mode == Rounding::half_up
                            ? first_dropped >= 5
                            : first_dropped > 5 || (first_dropped == 5 && (sticky || value.is_odd()));
  if (round_up) value.add(Wide(1));
  return value;
}

// An exact result before it is fitted to the 28-digit context.
struct Exact {
  Wide coefficient;
  std::int64_t exponent = 0;
  bool negative = false;
};

}  // namespace

// Builds values from parts for the functions above, which cannot see inside Decimal.
struct DecimalBuilder {
  static Decimal make(bool negative, u128 coefficient, std::int64_t exponent) {
    Decimal result;
    result.negative_ = negative;
    result.coefficient_ = coefficient;
    result.exponent_ = static_cast<std::int32_t>(exponent);
    return result;
  }

  // Fits an exact result to 28 significant digits (ties to even) and to the
  // exponent range: overflow throws, underflow loses digits towards zero.
  static Decimal fit(const Exact& exact) {
    if (exact.coefficient.is_zero()) {
      return make(exact.negative, 0, std::clamp(exact.exponent, kEtiny, kEmax));
    }
    const int digits = digit_count(exact.coefficient);
    std::int64_t lowest_exponent = digits + exact.exponent - kPrecision;
    if (lowest_exponent > kEtop) throw DecimalOverflow("decimal result is too large");
    lowest_exponent = std::max(lowest_exponent, kEtiny);
    if (exact.exponent >= lowest_exponent) {
      return make(exact.negative, exact.coefficient.low(), exact.exponent);
    }
    Wide rounded = drop_digits(exact.coefficient, lowest_exponent - exact.exponent, digits, Rounding::half_even);
    if (digit_count(rounded) > kPrecision) {
      rounded.divide_small(10);
      ++lowest_exponent;
      if (lowest_exponent > kEtop) throw DecimalOverflow("decimal result is too large");
    }
    return make(exact.negative, rounded.low(), lowest_exponent);
  }

  static Decimal add(bool a_negative, u128 a, std::int64_t a_exponent, bool b_negative, u128 b,
                     std::int64_t b_exponent) {
    const std::int64_t exponent = std::min(a_exponent, b_exponent);
    if (a == 0 && b == 0) return fit({Wide(), exponent, a_negative && b_negative});
    // Adding zero keeps the other operand, padded to the finer scale (at most precision + 1 places).
    if (a == 0 || b == 0) {
      const bool negative = a == 0 ? b_negative : a_negative;
      const u128 value = a == 0 ? b : a;
      const std::int64_t value_exponent = a == 0 ? b_exponent : a_exponent;
      const std::int64_t target = std::max(exponent, value_exponent - kPrecision - 1);
      Wide padded(value);
      padded.multiply_pow10(value_exponent - target);
      return fit({padded, target, negative});
    }

    // Same scale and room to spare: the common case of adding amounts.
    constexpr u128 kRoomy = kPow10[37];
    if (a_exponent == b_exponent && a < kRoomy && b < kRoomy) {
      if (a_negative == b_negative) return fit({Wide(a + b), a_exponent, a_negative});
      if (a == b) return fit({Wide(), exponent, false});
      return a > b ? fit({Wide(a - b), a_exponent, a_negative}) : fit({Wide(b - a), a_exponent, b_negative});
    }

    // `high` has the larger exponent. An operand far below the other's
    // 28 digits only matters for rounding: it becomes a single unit just
    // below them, which rounds the same way.
    bool high_negative = a_negative, low_negative = b_negative;
    u128 high = a, low = b;
    std::int64_t high_exponent = a_exponent, low_exponent = b_exponent;
    if (a_exponent < b_exponent) {
      std::swap(high_negative, low_negative);
      std::swap(high, low);
      std::swap(high_exponent, low_exponent);
    }
    const std::int64_t floor_exponent = high_exponent + std::min<std::int64_t>(-1, digit_count(high) - kPrecision - 2);
    if (digit_count(low) + low_exponent - 1 < floor_exponent) {
      low = 1;
      low_exponent = floor_exponent;
    }
    Wide high_wide(high);
    high_wide.multiply_pow10(high_exponent - low_exponent);
    Wide low_wide(low);

    if (high_negative == low_negative) {
      high_wide.add(low_wide);
      return fit({high_wide, low_exponent, high_negative});
    }
    const auto order = high_wide <=> low_wide;
    if (order == 0) return fit({Wide(), exponent, false});
    if (order > 0) {
      high_wide.subtract(low_wide);
      return fit({high_wide, low_exponent, high_negative});
    }
    low_wide.subtract(high_wide);
    return fit({low_wide, low_exponent, low_negative});
  }

  static int compare_magnitude(const Decimal& a, const Decimal& b) {
    if (a.coefficient_ == 0 || b.coefficient_ == 0) {
      return (a.coefficient_ != 0) - (b.coefficient_ != 0);
    }
    const std::int64_t a_top = digit_count(a.coefficient_) + std::int64_t{a.exponent_};
    const std::int64_t b_top = digit_count(b.coefficient_) + std::int64_t{b.exponent_};
    if (a_top != b_top) return a_top < b_top ? -1 : 1;
    // Same leading position: the exponents differ by fewer than 38 digits.
    Wide a_wide(a.coefficient_), b_wide(b.coefficient_);
    if (a.exponent_ > b.exponent_) {
      a_wide.multiply_pow10(std::int64_t{a.exponent_} - b.exponent_);
    } else {
      b_wide.multiply_pow10(std::int64_t{b.exponent_} - a.exponent_);
    }
    const auto order = a_wide <=> b_wide;
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
};

std::optional<Decimal> Decimal::from_string(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto is_digit = [&](std::size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  std::string significant;  // digits without leading zeros
  std::int64_t exponent = 0;
  bool any_digit = false;
  for (; is_digit(i); ++i) {
    any_digit = true;
    if (!significant.empty() || text[i] != '0') significant.push_back(text[i]);
  }
  if (i < n && text[i] == '.') {
    ++i;
    for (; is_digit(i); ++i) {
      any_digit = true;
      --exponent;
      if (!significant.empty() || text[i] != '0') significant.push_back(text[i]);
    }
  }
  if (!any_digit) return std::nullopt;

  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (!is_digit(i)) return std::nullopt;
    std::int64_t written = 0;
    for (; is_digit(i); ++i) written = std::min(written * 10 + (text[i] - '0'), kExponentLimit);
    exponent += exponent_negative ? -written : written;
  }
  if (i != n) return std::nullopt;

  // Keep 38 digits, rounding the rest away (ties to even).
  u128 coefficient = 0;
  const std::size_t kept = std::min<std::size_t>(significant.size(), kMaxStoredDigits);
  for (std::size_t d = 0; d < kept; ++d) coefficient = coefficient * 10 + static_cast<u128>(significant[d] - '0');
  if (significant.size() > kept) {
    const int first_dropped = significant[kept] - '0';
    const bool sticky = significant.find_first_not_of('0', kept + 1) != std::string::npos;
    exponent += static_cast<std::int64_t>(significant.size() - kept);
    if (first_dropped > 5 || (first_dropped == 5 && (sticky || (coefficient & 1) != 0))) ++coefficient;
    if (coefficient == kPow10[kMaxStoredDigits]) {
      coefficient /= 10;
      ++exponent;
    }
  }
  exponent = std::clamp(exponent, -kExponentLimit, kExponentLimit);
  return DecimalBuilder::make(negative, coefficient, exponent);
}

std::optional<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Fast path for what the books store: amounts already rounded to the cent. Below 1e13 the
  // doubles are closer together than a cent, so when cents / 100 reads back as this very
  // double it is the value's shortest text too; written with the same trailing digits
  // (at least one decimal, as "12.0" has), it is the same Decimal the text would give.
  if (value != 0 && std::fabs(value) < 1e13) {
    const double scaled = value * 100.0;
    const auto cents = static_cast<std::int64_t>(std::llround(scaled));
    if (static_cast<double>(cents) / 100.0 == value) {
      std::int64_t coefficient = cents;
      int exponent = -2;
      if (coefficient % 10 == 0) {
        coefficient /= 10;
        exponent = -1;
      }
      return Decimal::scaled(coefficient, exponent);
    }
  }
  return from_string(python_float_repr(value));
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  return DecimalBuilder::add(a.negative_, a.coefficient_, a.exponent_, b.negative_, b.coefficient_, b.exponent_);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return DecimalBuilder::add(a.negative_, a.coefficient_, a.exponent_, !b.negative_, b.coefficient_, b.exponent_);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  const bool negative = a.negative_ != b.negative_;
  const std::int64_t exponent = std::int64_t{a.exponent_} + b.exponent_;
  if (a.coefficient_ == 0 || b.coefficient_ == 0) return DecimalBuilder::fit({Wide(), exponent, negative});
  return DecimalBuilder::fit({Wide::product(a.coefficient_, b.coefficient_), exponent, negative});
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.coefficient_ == 0) {
    throw std::domain_error(a.coefficient_ == 0 ? "decimal 0 / 0 is undefined" : "decimal division by zero");
  }
  const bool negative = a.negative_ != b.negative_;
  const std::int64_t ideal_exponent = std::int64_t{a.exponent_} - b.exponent_;
  if (a.coefficient_ == 0) return DecimalBuilder::fit({Wide(), ideal_exponent, negative});

  // Work out precision + 1 or + 2 digits of the quotient; the last one and
  // the remainder settle the rounding to 28.
  const std::int64_t shift = digit_count(b.coefficient_) - digit_count(a.coefficient_) + kPrecision + 1;
  std::int64_t exponent = ideal_exponent - shift;
  Wide numerator(a.coefficient_);
  Wide divisor(b.coefficient_);
  if (shift >= 0) {
    numerator.multiply_pow10(shift);
  } else {
    divisor.multiply_pow10(-shift);
  }
  auto [quotient, remainder] = divide(numerator, divisor.low());
  u128 coefficient = quotient.low();
  if (remainder != 0) {
    // An inexact quotient must not look like a tie or an exact value.
    if (coefficient % 5 == 0) ++coefficient;
  } else {
    // An exact quotient drops trailing zeros down to the natural scale: 6 / 2 is 3.
    while (exponent < ideal_exponent && coefficient % 10 == 0) {
      coefficient /= 10;
      ++exponent;
    }
  }
  return DecimalBuilder::fit({Wide(coefficient), exponent, negative});
}

Decimal Decimal::operator-() const {
  return DecimalBuilder::fit({Wide(coefficient_), exponent_, is_zero() ? false : !negative_});
}

Decimal Decimal::abs() const { return DecimalBuilder::fit({Wide(coefficient_), exponent_, false}); }

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int a_sign = a.sign();
  const int b_sign = b.sign();
  if (a_sign != b_sign) return a_sign <=> b_sign;
  if (a_sign == 0) return std::weak_ordering::equivalent;
  const int magnitude = DecimalBuilder::compare_magnitude(a, b);
  return a_sign > 0 ? magnitude <=> 0 : 0 <=> magnitude;
}

Decimal Decimal::round_to(int places, Rounding mode) const {
  const std::int64_t target = -std::int64_t{places};
  if (target < kEtiny || target > kEmax) throw DecimalOverflow("decimal rounding place is out of range");
  if (is_zero()) return DecimalBuilder::make(negative_, 0, target);
  const int digits = digit_count(coefficient_);
  const std::int64_t adjusted = digits + std::int64_t{exponent_} - 1;
  if (adjusted > kEmax || adjusted - target + 1 > kPrecision) {
    throw DecimalOverflow("decimal value has too many digits to round to " + std::to_string(places) + " places");
  }
  if (exponent_ >= target) {
    // Fewer than 28 digits result, so the padded coefficient fits.
    return DecimalBuilder::make(negative_, coefficient_ * kPow10[exponent_ - target], target);
  }
  const Wide rounded = drop_digits(Wide(coefficient_), target - exponent_, digits, mode);
  if (digit_count(rounded) > kPrecision) {
    throw DecimalOverflow("decimal value has too many digits to round to " + std::to_string(places) + " places");
  }
  return DecimalBuilder::make(negative_, rounded.low(), target);
}

std::string Decimal::to_string() const {
  std::string digits = u128_to_string(coefficient_);
  const std::int64_t length = static_cast<std::int64_t>(digits.size());
  const std::int64_t exponent = exponent_;
  std::string text = negative_ ? "-" : "";
  if (coefficient_ == 0 && exponent >= 0) return text + "0";

  const std::int64_t plain_length = exponent >= 0 ? length + exponent : std::max(length, -exponent + 1) + 1;
  if (plain_length > kPlainTextLimit) {
    const std::int64_t adjusted = length + exponent - 1;
    text += digits.substr(0, 1);
    if (length > 1) text += "." + digits.substr(1);
    text += adjusted < 0 ? "E-" : "E+";
    text += std::to_string(adjusted < 0 ? -adjusted : adjusted);
    return text;
  }
  if (exponent >= 0) {
    text += digits;
    text.append(static_cast<std::size_t>(exponent), '0');
    return text;
  }
  const std::int64_t point = length + exponent;  // digits before the point
  if (point > 0) {
    text += digits.substr(0, static_cast<std::size_t>(point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(point));
  } else {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  }
  return text;
}

double Decimal::to_double() const {
  // Digits and an exponent: no decimal point, so the locale cannot interfere.
  const std::string text = (negative_ ? "-" : "") + u128_to_string(coefficient_) + "e" + std::to_string(exponent_);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace quorva
