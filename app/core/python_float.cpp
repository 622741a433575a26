#include "core/python_float.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quorva {

std::string python_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)error;  // 64 characters always suffice for a double
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  const bool negative = text.front() == '-';
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int digit_count = static_cast<int>(digits.size());

  std::string result = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      result += "0.";
      result.append(static_cast<std::size_t>(-exponent - 1), '0');
      result += digits;
    } else if (exponent + 1 >= digit_count) {
      result += digits;
      result.append(static_cast<std::size_t>(exponent + 1 - digit_count), '0');
      result += ".0";
    } else {
      result += digits.substr(0, static_cast<std::size_t>(exponent + 1));
      result += '.';
      result += digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return result;
  }

  result += digits.front();
  if (digit_count > 1) {
    result += '.';
    result += digits.substr(1);
  }
  result += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) result += '0';
  result += std::to_string(magnitude);
  return result;
}

}  // namespace quorva
