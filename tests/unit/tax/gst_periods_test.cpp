// Filing periods and moving dates by months: the periods offered for each frequency, lined up
// with the 31 March end of the tax year, for days across the year.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/tax/gst/gst.hpp"

namespace quorva {
namespace {

clock::Date date(std::string_view text) { return *clock::parse_iso_date(text); }

std::string range(const gst::FilingPeriod& period) {
  return clock::format_iso(period.start) + ".." + clock::format_iso(period.end);
}

TEST(FilingPeriods, TheCurrentPeriodFirstThenEachEarlierOne) {
  struct Case {
    const char* frequency;
    const char* today;
    std::vector<std::string> periods;
  };
  const std::vector<Case> cases = {
      {"2-monthly", "2026-07-24", {"2026-06-01..2026-07-31", "2026-04-01..2026-05-31", "2026-02-01..2026-03-31"}},
      {"6-monthly", "2026-07-24", {"2026-04-01..2026-09-30", "2025-10-01..2026-03-31", "2025-04-01..2025-09-30"}},
      // No two-monthly period ends in December: the current one runs into January.
      {"2-monthly", "2026-12-10", {"2026-12-01..2027-01-31", "2026-10-01..2026-11-30"}},
      {"6-monthly", "2026-10-01", {"2026-10-01..2027-03-31", "2026-04-01..2026-09-30"}},
      {"monthly", "2028-03-15", {"2028-03-01..2028-03-31", "2028-02-01..2028-02-29", "2028-01-01..2028-01-31"}},
      {"2-monthly", "2026-03-31", {"2026-02-01..2026-03-31", "2025-12-01..2026-01-31"}},
      {"2-monthly", "2026-01-01", {"2025-12-01..2026-01-31", "2025-10-01..2025-11-30"}},
      // Any frequency not offered counts as two months.
      {"quarterly", "2026-07-24", {"2026-06-01..2026-07-31"}},
  };
  for (const Case& item : cases) {
    std::vector<gst::FilingPeriod> got =
        gst::filing_periods(item.frequency, static_cast<int>(item.periods.size()), date(item.today));
    ASSERT_EQ(item.periods.size(), got.size()) << item.frequency << " " << item.today;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(item.periods[i], range(got[i])) << item.frequency << " on " << item.today << ", period " << i;
    }
  }
}

TEST(FilingPeriods, SixPeriodsBackNeverLeaveAGapOrOverlap) {
  for (const char* frequency : {"monthly", "2-monthly", "6-monthly"}) {
    std::vector<gst::FilingPeriod> periods = gst::filing_periods(frequency, 6, date("2026-05-17"));
    ASSERT_EQ(6u, periods.size());
    EXPECT_LE(periods.front().start, date("2026-05-17"));
    EXPECT_GE(periods.front().end, date("2026-05-17"));
    for (std::size_t i = 1; i < periods.size(); ++i) {
      EXPECT_EQ(clock::add_days(periods[i].end, 1), periods[i - 1].start) << frequency << " " << i;
    }
  }
}

TEST(FilingPeriods, MovingByMonthsKeepsMonthEndsAndCutsLongDays) {
  struct Case {
    const char* from;
    int months;
    const char* to;
  };
  const std::vector<Case> cases = {
      {"2026-05-31", -2, "2026-03-31"}, {"2026-09-30", -6, "2026-03-31"}, {"2026-02-28", -1, "2026-01-31"},
      {"2024-02-29", 12, "2025-02-28"}, {"2026-03-30", -1, "2026-02-28"}, {"2026-03-15", -1, "2026-02-15"},
      {"2026-01-31", -2, "2025-11-30"}, {"2026-12-31", 1, "2027-01-31"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.to, clock::format_iso(gst::add_months(date(item.from), item.months)))
        << item.from << " by " << item.months;
  }
}

}  // namespace
}  // namespace quorva
