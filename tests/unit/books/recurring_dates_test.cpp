// Moving a repeating item's due date on: each frequency, month ends and leap years.

#include <gtest/gtest.h>

#include "services/books/recurring/recurring.hpp"

namespace quorva {
namespace {

TEST(RecurringDates, EachFrequencyMovesOnAndMonthEndsAreCut) {
  struct Case {
    const char* from;
    const char* frequency;
    const char* to;
  };
  const Case cases[] = {
      {"2026-01-31", "WEEKLY", "2026-02-07"},         {"2026-12-28", "FORTNIGHTLY", "2027-01-11"},
      {"2026-01-31", "MONTHLY", "2026-02-28"},        {"2028-01-31", "MONTHLY", "2028-02-29"},
      {"2026-02-28", "MONTHLY", "2026-03-28"},        {"2026-12-31", "MONTHLY", "2027-01-31"},
      {"2026-11-30", "QUARTERLY", "2027-02-28"},      {"2026-03-31", "QUARTERLY", "2026-06-30"},
      {"2028-02-29", "ANNUAL", "2029-02-28"},         {"2027-02-28", "ANNUAL", "2028-02-28"},
      {"2026-05-31", "SOMETHING ELSE", "2026-06-30"},
  };
  for (const Case& c : cases) {
    const clock::Date from = *clock::parse_iso_date(c.from);
    EXPECT_EQ(c.to, clock::format_iso(recurring::move_on(from, c.frequency))) << c.from << " " << c.frequency;
  }
}

}  // namespace
}  // namespace quorva
