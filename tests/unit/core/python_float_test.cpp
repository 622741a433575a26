#include "core/python_float.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorva {
namespace {

TEST(PythonFloatRepr, MatchesPythonAcrossTheNotationBoundaries) {
  const std::vector<std::pair<double, std::string>> cases = {
      // Plain decimal, always with a point.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {12.5, "12.5"},
      {-12.05, "-12.05"},
      {1200.0, "1200.0"},
      {100000.0, "100000.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      // Lower boundary: 1e-4 is plain, anything smaller takes an exponent.
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009999, "9.999e-05"},
      {1e-5, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {-2.5e-10, "-2.5e-10"},
      {1e-100, "1e-100"},
      // Upper boundary: below 1e16 is plain, 1e16 and up take an exponent.
      {9999999999999998.0, "9999999999999998.0"},
      {1234567890123456.8, "1234567890123456.8"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.5e17, "1.5e+17"},
      {1.2345e22, "1.2345e+22"},
      {1e100, "1e+100"},
      // Extremes.
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(python_float_repr(value), expected) << expected;
  }
}

TEST(PythonFloatRepr, ReadsBackAsTheSameDouble) {
  for (const double value :
       {0.1, 2.675, 1.0 / 3.0, 86.95652173913044, 4.1 * 0.15, 9007199254740993.0, 6.02214076e23, -1e-7, 123.456e-300}) {
    EXPECT_EQ(std::strtod(python_float_repr(value).c_str(), nullptr), value) << python_float_repr(value);
  }
}

}  // namespace
}  // namespace quorva
