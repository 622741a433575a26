#include "services/books/money/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorva::money {
namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MoneyToDecimal, ReadsTextLikeAPersonTypesIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.5", "12.5"},
      {"-$12.345", "-12.345"},
      {"$-12.345", "-12.345"},
      {" $1,234.50 ", "1234.50"},
      {"$ 5", "5"},
      {"1,2,3", "123"},
      {"1e3", "1000"},
      {"\t-.5\n", "-0.5"},
      {"\u00a012.50\u00a0", "12.50"},  // a pasted non-breaking space
      // Not numbers: all count as 0.00.
      {"", "0.00"},
      {"   ", "0.00"},
      {"(12.00)", "0.00"},
      {"abc", "0.00"},
      {"12abc", "0.00"},
      {"nan", "0.00"},
      {"inf", "0.00"},
      {"-Infinity", "0.00"},
      {"1 000", "0.00"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(to_decimal(text).to_string(), expected) << '"' << text << '"';
    EXPECT_EQ(to_decimal(std::string_view(text)).to_string(), expected) << '"' << text << '"';
  }
}

TEST(MoneyParseTyped, CommasOnlyGroupThousandsAndExponentsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1,250.00", "1250.00"},
      {"1250", "1250"},
      {"$1,250.5", "1250.5"},
      {"-3.10", "-3.10"},
      {"-$3.10", "-3.10"},
      {"$-3.10", "-3.10"},
      {"+$ 5", "5"},
      {" 1,000,000 ", "1000000"},
      {"\u00a012.50", "12.50"},
      {".5", "0.5"},
      {"7.", "7"},
      {"999,999.99", "999999.99"},
      // Not amounts.
      {"12,50", "none"},
      {"1,2345", "none"},
      {"1234,567", "none"},
      {",500", "none"},
      {"1,000,00", "none"},
      {"1,000.00,0", "none"},
      {"1e5", "none"},
      {"1E5", "none"},
      {"1.2.3", "none"},
      {"", "none"},
      {"   ", "none"},
      {"abc", "none"},
      {"$", "none"},
      {"-", "none"},
      {".", "none"},
      {"--5", "none"},
      {"- 5", "none"},
      {"$$5", "none"},
      {"5$", "none"},
      {"1 000", "none"},
      {"(12.00)", "none"},
      {"inf", "none"},
      {"nan", "none"},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<Decimal> read = parse_typed_amount(text);
    EXPECT_EQ(read ? read->to_string() : "none", expected) << '"' << text << '"';
  }
  // A quantity is the same number without the dollar sign.
  EXPECT_EQ(parse_typed_number("1,500.25")->to_string(), "1500.25");
  EXPECT_FALSE(parse_typed_number("$5").has_value());
  EXPECT_FALSE(parse_typed_number("1,5").has_value());
}

TEST(MoneyToDecimal, EveryKindOfValue) {
  EXPECT_EQ(to_decimal(0.1).to_string(), "0.1");
  EXPECT_EQ(to_decimal(0.1 + 0.2).to_string(), "0.30000000000000004");
  EXPECT_EQ(to_decimal(12).to_string(), "12");
  EXPECT_EQ(to_decimal(std::size_t{7}).to_string(), "7");
  EXPECT_EQ(to_decimal("7.25").to_string(), "7.25");
  EXPECT_EQ(to_decimal(Decimal::scaled(1250, -2)).to_string(), "12.50");
  EXPECT_EQ(to_decimal(std::optional<double>{}).to_string(), "0.00");
  EXPECT_EQ(to_decimal(std::optional<double>{2.5}).to_string(), "2.5");
  for (const double value : {kInfinity, -kInfinity, kNaN}) {
    EXPECT_EQ(to_decimal(value).to_string(), "0.00") << value;
  }
}

TEST(MoneyToDecimal, JsonValues) {
  const nlohmann::json values = nlohmann::json::parse(R"([null, 12, -3, 18446744073709551615, 2.5, "$1,200.50",
                                                            "abc", true, false, [1], {"a": 1}])");
  const std::vector<std::string> expected = {
      "0.00", "12", "-3", "18446744073709551615", "2.5", "1200.50", "0.00", "1", "0", "0.00", "0.00"};
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(to_decimal(values[i]).to_string(), expected[i]) << values[i].dump();
  }
  const nlohmann::ordered_json ordered = 4.1;
  EXPECT_EQ(to_decimal(ordered).to_string(), "4.1");
}

TEST(MoneyRound, HalfUpToTheCent) {
  EXPECT_EQ(money(Decimal::scaled(2345, -3)).to_string(), "2.35");
  EXPECT_EQ(money("-2.345").to_string(), "-2.35");
  EXPECT_EQ(money("2.344").to_string(), "2.34");
  EXPECT_EQ(money(12.5).to_string(), "12.50");
  EXPECT_EQ(money(7).to_string(), "7.00");
  EXPECT_EQ(money(0.1 + 0.2).to_string(), "0.30");
  EXPECT_EQ(money(2.675).to_string(), "2.68");  // the double's shortest text is 2.675, not 2.67499...
  EXPECT_EQ(money("-$12.345").to_string(), "-12.35");
  for (const std::string text : {"(12.00)", "abc", "nan", "inf"}) {
    EXPECT_EQ(money(text).to_string(), "0.00") << text;
  }
  EXPECT_EQ(money(nlohmann::json()).to_string(), "0.00");
}

TEST(MoneyRound, GstOnFourTenIsSixtyTwoCents) {
  // 4.10 × 0.15 is exactly 0.615, which rounds up; in doubles it is 0.61499... and would give 0.61.
  EXPECT_EQ(money(to_decimal(4.10) * GST_RATE).to_string(), "0.62");
  EXPECT_EQ(split_gst(4.10, false).gst.to_string(), "0.62");
}

TEST(MoneyRound, TooLargeToRoundIsAnError) {
  EXPECT_EQ(money("99999999999999999999999999.99").to_string(), "99999999999999999999999999.99");
  EXPECT_THROW(money("1e26"), DecimalOverflow);
  EXPECT_THROW(money(-1e26), DecimalOverflow);
  EXPECT_THROW(format_money(1e300), DecimalOverflow);
  EXPECT_THROW(total(std::vector<double>{1e25, 9e25}), DecimalOverflow);
}

TEST(MoneyAmount, NearestDoubleOfTheRoundedValue) {
  EXPECT_EQ(amount("12.345"), 12.35);
  EXPECT_EQ(amount(0.1 + 0.2), 0.3);
  EXPECT_EQ(amount(2.675), 2.68);
  EXPECT_EQ(amount("abc"), 0.0);
  EXPECT_EQ(amount(Decimal::scaled(-100005, -4)), -10.0);
}

TEST(MoneyTotal, ExactSumRoundedOnceAtTheEnd) {
  EXPECT_EQ(total({0.1, 0.2}).to_string(), "0.30");
  EXPECT_EQ(total({0.004, 0.004}).to_string(), "0.01");  // each alone rounds to 0.00
  EXPECT_EQ(total(std::vector<double>{}).to_string(), "0.00");
  EXPECT_EQ(total(std::vector<std::string>{"$1,000.10", "abc", "-0.10"}).to_string(), "1000.00");
  EXPECT_EQ(total(nlohmann::json::parse(R"([1.005, "2", null])")).to_string(), "3.01");

  std::vector<double> dimes(1000, 0.1);
  EXPECT_EQ(total(dimes).to_string(), "100.00");
}

struct GstCase {
  std::string value;
  bool inclusive;
  std::string rate;
  std::string net, gst, total;
};

TEST(MoneySplitGst, InclusiveExclusiveAndNoRate) {
  const std::vector<GstCase> cases = {
      {"115.00", true, "0.15", "100.00", "15.00", "115.00"},
      {"100.00", true, "0.15", "86.96", "13.04", "100.00"},
      {"100.00", false, "0.15", "100.00", "15.00", "115.00"},
      {"0.05", true, "0.15", "0.04", "0.01", "0.05"},
      {"0.00", true, "0.15", "0.00", "0.00", "0.00"},
      {"0.00", false, "0.15", "0.00", "0.00", "0.00"},
      {"4.10", false, "0.15", "4.10", "0.62", "4.72"},
      {"-115", true, "0.15", "-100.00", "-15.00", "-115.00"},
      {"-4.10", false, "0.15", "-4.10", "-0.62", "-4.72"},
      {"99.999", true, "0.15", "86.96", "13.04", "100.00"},  // the value is rounded to the cent first
      {"100", true, "0", "100.00", "0.00", "100.00"},
      {"100", false, "0", "100.00", "0.00", "100.00"},
      {"100", false, "-0.15", "100.00", "0.00", "100.00"},
      {"100", false, "abc", "100.00", "0.00", "100.00"},  // a rate that is not a number is zero
      {"109", true, "0.09", "100.00", "9.00", "109.00"},
  };
  for (const auto& c : cases) {
    const GstSplit split = split_gst(c.value, c.inclusive, c.rate);
    const std::string label = c.value + (c.inclusive ? " incl " : " excl ") + c.rate;
    EXPECT_EQ(split.net.to_string(), c.net) << label;
    EXPECT_EQ(split.gst.to_string(), c.gst) << label;
    EXPECT_EQ(split.total.to_string(), c.total) << label;
  }
}

TEST(MoneySplitGst, InclusiveAlwaysAddsBackToTheValue) {
  for (int cents = -2000; cents <= 20000; cents += 7) {
    const Decimal value = Decimal::scaled(cents, -2);
    const GstSplit split = split_gst(value, true);
    EXPECT_EQ(split.net + split.gst, value) << value.to_string();
    EXPECT_EQ(split.total, value) << value.to_string();
  }
}

TEST(MoneySplitGst, DefaultRateAndAnyValueKind) {
  EXPECT_EQ(split_gst(Decimal(230), true).gst.to_string(), "30.00");
  EXPECT_EQ(split_gst(230, true).gst.to_string(), "30.00");
  EXPECT_EQ(split_gst("$230", true, 0.15).gst.to_string(), "30.00");
  EXPECT_EQ(split_gst(nlohmann::json(200.0), false).total.to_string(), "230.00");
}

struct FormatCase {
  std::string value;
  std::string symbol;
  bool blank_when_zero;
  std::string expected;
};

TEST(MoneyFormat, SignSymbolGroupsAndTwoDecimals) {
  const std::vector<FormatCase> cases = {
      {"250", "$", false, "$250.00"},
      {"-0.5", "$", false, "-$0.50"},
      {"12.5", "$", false, "$12.50"},
      {"-8", "$", false, "-$8.00"},
      {"0", "$", false, "$0.00"},
      {"-0.001", "$", false, "$0.00"},  // rounds to a negative zero, which is not below zero
      {"-0.001", "$", true, ""},
      {"0.004", "$", true, ""},
      {"0.005", "$", true, "$0.01"},
      {"999.995", "$", false, "$1,000.00"},
      {"1234567.891", "$", false, "$1,234,567.89"},
      {"-1234.5", "$", false, "-$1,234.50"},
      {"100000", "$", false, "$100,000.00"},
      {"99999999999999999999999999.99", "$", false, "$99,999,999,999,999,999,999,999,999.99"},
      {"-8", "", false, "-8.00"},
      {"1234.5", "NZ$", false, "NZ$1,234.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_money(c.value, c.symbol, c.blank_when_zero), c.expected) << c.value;
  }
  EXPECT_EQ(format_money(0.1 + 0.2), "$0.30");
  EXPECT_EQ(format_money(nlohmann::json()), "$0.00");
}

TEST(MoneyFormat, PercentRoundsToTheCentThenToEven) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.5", "12%"},  {"13.5", "14%"},
      {"2.5", "2%"},    {"3.5", "4%"},
      {"-7.25", "-7%"}, {"-7.5", "-8%"},
      {"0", "0%"},      {"-0.4", "0%"},
      {"3.495", "4%"},  // 3.50 at the cent, then to even; straight to a whole number it would be 3
      {"99.5", "100%"}, {"1234567.5", "1,234,568%"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_percent(to_decimal(value)), expected) << value;
  }
  EXPECT_EQ(format_percent(12.5), "12%");
  EXPECT_EQ(format_whole(1234.5), "1,234");
  EXPECT_EQ(format_whole(-1235.5), "-1,236");
}

}  // namespace
}  // namespace quorva::money
