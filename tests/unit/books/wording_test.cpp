/*
 * Checks that a count is truncated toward zero before the noun or verb is chosen, so that the
 * number shown and the words around it agree. A count that truncates to 1 takes the singular form,
 * and the other counts tested, -1 among them, take the plural.
 */
#include "services/books/wording/wording.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace quorva::wording {
namespace {

// An empty plural_form means the singular with an "s" added, so irregular nouns such as "entry"
// have to supply their own.
struct CountCase {
  double count;
  std::string singular;
  std::string plural_form;
  std::string expected;
};

TEST(WordingCountOf, TruncatesTheCountAndPicksTheNoun) {
  // NaN and 1e20 do not fit a 64-bit integer, so a plain cast could not give these results; NaN
  // reads as 0.
  const std::vector<CountCase> cases = {
      {1, "invoice", "", "1 invoice"},
      {1.9, "invoice", "", "1 invoice"},
      {0, "invoice", "", "0 invoices"},
      {0.99, "invoice", "", "0 invoices"},
      {-0.5, "invoice", "", "0 invoices"},  // truncated toward zero, never "-0"
      {3, "invoice", "", "3 invoices"},
      {2, "entry", "entries", "2 entries"},
      {1, "entry", "entries", "1 entry"},
      {-1, "day", "", "-1 days"},
      {1e20, "cent", "", "100000000000000000000 cents"},
      {std::numeric_limits<double>::quiet_NaN(), "line", "", "0 lines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_of(c.count, c.singular, c.plural_form), c.expected) << c.count;
  }
  EXPECT_EQ(count_of(1, "invoice"), "1 invoice");
  EXPECT_EQ(count_of(std::size_t{12}, "transaction"), "12 transactions");
  EXPECT_EQ(count_of(-3LL, "entry", "entries"), "-3 entries");
}

TEST(WordingPlural, SingularOnlyForOne) {
  EXPECT_EQ(plural(1, "invoice"), "invoice");
  EXPECT_EQ(plural(1.5, "invoice"), "invoice");
  EXPECT_EQ(plural(2, "invoice"), "invoices");
  EXPECT_EQ(plural(0.0, "entry", "entries"), "entries");
  EXPECT_EQ(plural(-1, "bill"), "bills");
}

TEST(WordingAgreeing, FirstFormForOneSecondOtherwise) {
  EXPECT_EQ(agreeing(1, "is", "are"), "is");
  EXPECT_EQ(agreeing(1.7, "is", "are"), "is");
  EXPECT_EQ(agreeing(0, "is", "are"), "are");
  EXPECT_EQ(agreeing(2, "does not balance", "do not balance"), "do not balance");
  EXPECT_EQ(agreeing(std::size_t{1}, "does", "do"), "does");
  // As the health check writes it.
  const std::size_t n = 2;
  // Both calls need the same count, or noun and verb could disagree.
  EXPECT_EQ(count_of(n, "transaction") + " " + agreeing(n, "does", "do") + " not balance",
            "2 transactions do not balance");
}

}  // namespace
}  // namespace quorva::wording
