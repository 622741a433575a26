// The GST split's integer path must give exactly what the decimal steps give.

#include <gtest/gtest.h>

#include <random>

#include "services/books/money/money.hpp"

namespace quorva {
namespace {

// The steps written out in decimals, as the rule states them.
money::GstSplit split_by_the_rule(const Decimal& gross, bool inclusive) {
  // Both branches take the rate from decimal text, so it is exactly 0.15 with no binary fraction
  // error.
  const Decimal rate = *Decimal::from_string("0.15");
  if (inclusive) {
    // GST is what remains after the net is rounded, so net and GST add back to the gross: 1.15
    // gives 1.00 and 0.15, and 0.01 gives 0.01 and 0.00.
    const Decimal net = money::money(gross / (Decimal(1) + rate));
    const Decimal gst = money::money(gross - net);
    return {net, gst, money::money(net + gst)};
  }
  const Decimal gst = money::money(gross * rate);
  return {gross, gst, money::money(gross + gst)};
}

TEST(GstSplit, IntegerPathAgreesWithTheDecimalSteps) {
  std::mt19937_64 random(2026);
  // Hand-picked edge amounts, up to the largest 15-digit one; the fixed seed above makes the drawn
  // ones repeat on each run.
  std::vector<std::int64_t> cents = {1, 2, 3, 5, 7, 23, 46, 100, 115, 1150, 10000, 11500, 999999999999999};
  for (int i = 0; i < 200000; ++i) {
    // Choosing the length first gives short amounts a fair share: 3 digits makes limit 1000, so
    // values 0 to 999. A single draw over the full range would yield almost only the longest
    // amounts.
    const int digits = 1 + static_cast<int>(random() % 15);
    std::int64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    cents.push_back(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit)));
  }
  for (std::int64_t value : cents) {
    for (std::int64_t signed_value : {value, -value}) {
      const Decimal gross = Decimal::scaled(signed_value, -2);
      for (bool inclusive : {true, false}) {
        const money::GstSplit fast = money::split_gst(gross, inclusive);
        const money::GstSplit rule = split_by_the_rule(gross, inclusive);
        ASSERT_EQ(rule.net.to_string(), fast.net.to_string()) << signed_value << (inclusive ? " incl" : " excl");
        ASSERT_EQ(rule.gst.to_string(), fast.gst.to_string()) << signed_value << (inclusive ? " incl" : " excl");
        ASSERT_EQ(rule.total.to_string(), fast.total.to_string()) << signed_value << (inclusive ? " incl" : " excl");
      }
    }
  }
}

}  // namespace
}  // namespace quorva
