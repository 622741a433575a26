#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorva {
namespace {

Decimal D(const std::string& text) {
  const auto value = Decimal::from_string(text);
  if (!value) throw std::invalid_argument("test value is not a number: " + text);
  return *value;
}

TEST(DecimalParse, ReadsNumbersAndKeepsTheirScale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.50", "12.50"},
      {"-0.5", "-0.5"},
      {"+.5", "0.5"},
      {"7.", "7"},
      {"000123.4500", "123.4500"},
      {"1e-3", "0.001"},
      {"2.5E+4", "25000"},
      {"1E5", "100000"},
      {"0.000", "0.000"},
      {"-0.00", "-0.00"},
      {"0E+5", "0"},
      {"-12345678901234567890.0123456789", "-12345678901234567890.0123456789"},
      // More than 38 significant digits: the rest is rounded away, ties to even.
      {"1234567890123456789012345678901234567850", "1234567890123456789012345678901234567800"},
      {"1234567890123456789012345678901234567851", "1234567890123456789012345678901234567900"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(D(text).to_string(), expected) << text;
  }
}

TEST(DecimalParse, RefusesAnythingButTheNumber) {
  for (const std::string text :
       {"",      "-",  "+",       ".",   "-.",        "e5",  "1e",   "1e+",   "1.2.3", " 1", "1 ",
        "1,000", "$1", "(12.00)", "inf", "-Infinity", "nan", "0x10", "1e5.5", "--1",   "1-", "½"}) {
    EXPECT_FALSE(Decimal::from_string(text).has_value()) << '"' << text << '"';
  }
}

TEST(DecimalParse, HugeExponentsStayHugeOrTiny) {
  EXPECT_GT(D("1e999999999999999"), D("1e100"));
  EXPECT_GT(D("1e-999999999999999"), Decimal(0));
  EXPECT_LT(D("1e-999999999999999"), D("1e-100"));
}

TEST(DecimalConvert, FromDoubleUsesTheShortestText) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.675, "2.675"},  // its binary value is 2.67499999..., its shortest text is not
      {1200.0, "1200.0"},
      {-0.0, "-0.0"},
      {1e16, "10000000000000000"},
      {1.5e-7, "0.00000015"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Decimal::from_double(value)->to_string(), expected) << value;
  }
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(DecimalConvert, ToDoubleIsTheNearestDouble) {
  EXPECT_EQ(D("0.1").to_double(), 0.1);
  EXPECT_EQ(D("0.30").to_double(), 0.3);
  EXPECT_EQ(D("12.35").to_double(), 12.35);
  EXPECT_EQ(D("-1234567.89").to_double(), -1234567.89);
  EXPECT_EQ(D("1E+16").to_double(), 1e16);
  EXPECT_TRUE(std::signbit(D("-0.00").to_double()));
  EXPECT_EQ(D("1e400").to_double(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(D("1e-400").to_double(), 0.0);
}

TEST(DecimalConvert, WholeNumbersAreExact) {
  EXPECT_EQ(Decimal(0).to_string(), "0");
  EXPECT_EQ(Decimal(-42).to_string(), "-42");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).to_string(), "18446744073709551615");
  EXPECT_EQ(Decimal::scaled(1250, -2).to_string(), "12.50");
  EXPECT_EQ(Decimal::scaled(-5, 3).to_string(), "-5000");
}

struct ArithmeticCase {
  std::string a;
  char op;
  std::string b;
  std::string expected;
};

TEST(DecimalArithmetic, ExactWithin28DigitsRoundedHalfEvenBeyond) {
  const std::vector<ArithmeticCase> cases = {
      {"0.1", '+', "0.2", "0.3"},
      {"12.50", '+', "1", "13.50"},  // the finer scale wins
      {"0.30", '-', "0.1", "0.20"},
      {"5", '-', "5", "0"},
      {"4.10", '*', "0.15", "0.6150"},
      {"1.5", '*', "1.5", "2.25"},
      {"-2", '*', "0.00", "-0.00"},
      {"1", '/', "3", "0.3333333333333333333333333333"},
      {"2", '/', "3", "0.6666666666666666666666666667"},
      {"1", '/', "7", "0.1428571428571428571428571429"},
      {"100", '/', "1.15", "86.95652173913043478260869565"},
      {"6", '/', "2", "3"},  // exact quotients drop to the natural scale
      {"1.00", '/', "4", "0.25"},
      {"-86.956", '/', "0.5", "-173.912"},
      // 29 digits needed: rounded to 28, ties to the even neighbour.
      {"2000000000000000000000000000", '+', "0.5", "2000000000000000000000000000"},
      {"2000000000000000000000000001", '+', "0.5", "2000000000000000000000000002"},
      {"9999999999999999999999999999", '+', "0.5", "10000000000000000000000000000"},
      {"1E+50", '-', "1E-50", "100000000000000000000000000000000000000000000000000"},
      {"0E-50", '+', "1", "1.000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    const Decimal a = D(c.a), b = D(c.b);
    const Decimal result = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
    EXPECT_EQ(result.to_string(), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(DecimalArithmetic, SumsOfCentsNeverDrift) {
  Decimal sum = D("0.00");
  for (int i = 0; i < 1000; ++i) sum += D("0.10");
  EXPECT_EQ(sum.to_string(), "100.00");
}

TEST(DecimalArithmetic, DivisionByZeroIsAnError) {
  EXPECT_THROW(D("1") / D("0.00"), std::domain_error);
  EXPECT_THROW(D("0") / D("0"), std::domain_error);
}

TEST(DecimalArithmetic, ResultsBeyondTheExponentRangeOverflow) {
  EXPECT_THROW(D("1E+999999") * D("10"), DecimalOverflow);
  EXPECT_TRUE((D("1E-999999") / D("1E+999999")).is_zero());  // underflow fades to zero
}

TEST(DecimalSign, NegationAbsAndZero) {
  EXPECT_EQ((-D("12.50")).to_string(), "-12.50");
  EXPECT_EQ((-D("-0.5")).to_string(), "0.5");
  EXPECT_EQ((-D("0.00")).to_string(), "0.00");  // never a negative zero
  EXPECT_EQ((-D("-0.00")).to_string(), "0.00");
  EXPECT_EQ(D("-3.10").abs().to_string(), "3.10");
  EXPECT_EQ(D("-0.00").abs().to_string(), "0.00");

  EXPECT_TRUE(D("-0.00").is_zero());
  EXPECT_EQ(D("-0.00").sign(), 0);
  EXPECT_EQ(D("-0.01").sign(), -1);
  EXPECT_EQ(D("1E-30").sign(), 1);
}

TEST(DecimalCompare, NumericWhateverTheScale) {
  EXPECT_EQ(D("12.5"), D("12.50"));
  EXPECT_EQ(D("-0.00"), D("0"));
  EXPECT_EQ(D("1E+2"), Decimal(100));
  EXPECT_NE(D("0.1"), D("0.10000000000000000000000000001"));

  // Each list is in ascending order.
  const std::vector<std::string> ascending = {"-1E+30", "-100",   "-99.99",
                                              "-0.001", "0",      "1E-30",
                                              "0.0999", "0.1",    "0.10000000000000000000000000000001",
                                              "99.99",  "100.00", "12345678901234567890123456789012345678"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const Decimal a = D(ascending[i]), b = D(ascending[j]);
      EXPECT_EQ(a < b, i < j) << ascending[i] << " < " << ascending[j];
      EXPECT_EQ(a == b, i == j) << ascending[i] << " == " << ascending[j];
    }
  }
}

struct RoundCase {
  std::string value;
  int places;
  std::string half_up;
  std::string half_even;
};

TEST(DecimalRound, HalfUpAndHalfEven) {
  const std::vector<RoundCase> cases = {
      {"2.345", 2, "2.35", "2.34"},
      {"-2.345", 2, "-2.35", "-2.34"},
      {"2.344", 2, "2.34", "2.34"},
      {"2.3451", 2, "2.35", "2.35"},
      {"0.615", 2, "0.62", "0.62"},
      {"0.625", 2, "0.63", "0.62"},
      {"12.5", 2, "12.50", "12.50"},  // the scale is always the one asked for
      {"7", 2, "7.00", "7.00"},
      {"2.5", 0, "3", "2"},
      {"3.5", 0, "4", "4"},
      {"-2.5", 0, "-3", "-2"},
      {"999.995", 2, "1000.00", "1000.00"},
      {"0.004", 2, "0.00", "0.00"},
      {"-0.004", 2, "-0.00", "-0.00"},
      {"1E-40", 2, "0.00", "0.00"},
      {"1250", -2, "1300", "1200"},
      {"0", 2, "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(D(c.value).round_to(c.places, Rounding::half_up).to_string(), c.half_up) << c.value;
    EXPECT_EQ(D(c.value).round_to(c.places, Rounding::half_even).to_string(), c.half_even) << c.value;
  }
}

TEST(DecimalRound, MoreThan28DigitsAtTheCentOverflows) {
  EXPECT_EQ(D("99999999999999999999999999.994").round_to(2, Rounding::half_up).to_string(),
            "99999999999999999999999999.99");
  for (const std::string text : {"1E+26", "-1E+26", "99999999999999999999999999.995", "1E+999999999"}) {
    EXPECT_THROW(D(text).round_to(2, Rounding::half_up), DecimalOverflow) << text;
  }
  // The error is an overflow_error, so generic handlers treat it as one.
  EXPECT_THROW(D("1E+26").round_to(2, Rounding::half_up), std::overflow_error);
}

}  // namespace
}  // namespace quorva
