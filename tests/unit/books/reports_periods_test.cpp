// Date ranges of the reports: the financial year from the balance date and the screen presets.

#include <gtest/gtest.h>

#include "services/books/reports/reports.hpp"

namespace quorva {
namespace {

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The month and day are handed over as a user might have stored them, so a row may name a day that
// does not exist, such as 6/31. Both expected bounds are inclusive.
struct YearCase {
  clock::Date today;
  int end_month, end_day;
  clock::Date start, end;
};

TEST(ReportPeriods, FinancialYearFollowsTheClampedBalanceDate) {
  const YearCase cases[] = {
      {day(2026, 4, 15), 3, 31, day(2026, 4, 1), day(2027, 3, 31)},
      {day(2026, 3, 31), 3, 31, day(2025, 4, 1), day(2026, 3, 31)},  // the balance date itself closes the year
      {day(2026, 7, 15), 6, 30, day(2026, 7, 1), day(2027, 6, 30)},
      {day(2026, 6, 30), 6, 30, day(2025, 7, 1), day(2026, 6, 30)},
      {day(2026, 6, 30), 6, 31, day(2025, 7, 1), day(2026, 6, 30)},  // 31 June is the 30th
      {day(2026, 1, 10), 2, 31, day(2025, 3, 1), day(2026, 2, 28)},  // 31 February: end of February
      {day(2024, 2, 29), 2, 31, day(2023, 3, 1), day(2024, 2, 29)},  // ...in a leap year
      {day(2026, 1, 1), 12, 31, day(2026, 1, 1), day(2026, 12, 31)},
      {day(2026, 5, 5), 13, 40, day(2026, 1, 1), day(2026, 12, 31)},  // month clamped to December
      {day(2026, 5, 5), 0, 0, day(2026, 1, 2), day(2027, 1, 1)},      // month and day clamped to 1 January
  };
  for (const YearCase& c : cases) {
    // The year is the one that holds today: it ends on the first balance date on or after today
    // and starts the day after the one before. For 10 January 2026 with 2/31 the end clamps to 28
    // February 2026, and the start is 1 March 2025, the day after 28 February 2025.
    const reports::DateRange bounds = reports::tax_year_bounds(c.today, c.end_month, c.end_day);
    EXPECT_EQ(bounds.start, c.start) << clock::format_iso(c.today) << " " << c.end_month << "/" << c.end_day;
    EXPECT_EQ(bounds.end, c.end) << clock::format_iso(c.today) << " " << c.end_month << "/" << c.end_day;
  }
  // Unlike tax_year_bounds, which runs the year of 15 April 2026 on to 31 March 2027, the period
  // stops at today. On 31 March 2026 the two ends coincide.
  EXPECT_EQ(reports::tax_year_period(day(2026, 4, 15)).end, day(2026, 4, 15));
  EXPECT_EQ(reports::tax_year_period(day(2026, 3, 31)).end, day(2026, 3, 31));
}

struct PresetCase {
  const char* preset;
  clock::Date today;
  int end_month;
  clock::Date start, end;
};

TEST(ReportPeriods, PresetsGiveTheirRanges) {
  // An unknown or empty preset falls back to the current month. The "this" presets stop at today,
  // while the "last" ones cover their whole period, so "last-month" on 5 January 2026 crosses into
  // December 2025.
  const PresetCase cases[] = {
      {"this-month", day(2026, 4, 18), 3, day(2026, 4, 1), day(2026, 4, 18)},
      {"nonsense", day(2026, 4, 18), 3, day(2026, 4, 1), day(2026, 4, 18)},
      {"", day(2026, 4, 18), 3, day(2026, 4, 1), day(2026, 4, 18)},
      {"last-month", day(2026, 3, 18), 3, day(2026, 2, 1), day(2026, 2, 28)},
      {"last-month", day(2026, 1, 5), 3, day(2025, 12, 1), day(2025, 12, 31)},
      {"this-quarter", day(2026, 5, 20), 3, day(2026, 4, 1), day(2026, 5, 20)},
      {"this-quarter", day(2026, 12, 31), 3, day(2026, 10, 1), day(2026, 12, 31)},
      {"this-quarter", day(2026, 1, 1), 3, day(2026, 1, 1), day(2026, 1, 1)},
      {"this-year", day(2026, 5, 20), 3, day(2026, 4, 1), day(2026, 5, 20)},
      {"this-year", day(2026, 7, 15), 6, day(2026, 7, 1), day(2026, 7, 15)},
      {"this-year", day(2026, 6, 30), 6, day(2025, 7, 1), day(2026, 6, 30)},
      {"last-year", day(2026, 7, 15), 6, day(2025, 7, 1), day(2026, 6, 30)},
      {"last-year", day(2026, 5, 20), 3, day(2025, 4, 1), day(2026, 3, 31)},
  };
  for (const PresetCase& c : cases) {
    // The rows use only March and June as balance months, so the day is worked out here; a row
    // with another 30-day month would pass 31 and depend on the clamping.
    const reports::DateRange range = reports::preset_range(c.preset, c.today, c.end_month, c.end_month == 6 ? 30 : 31);
    EXPECT_EQ(range.start, c.start) << c.preset << " " << clock::format_iso(c.today);
    EXPECT_EQ(range.end, c.end) << c.preset << " " << clock::format_iso(c.today);
  }
}

TEST(ReportPeriods, LabelsAndDefaultPeriod) {
  EXPECT_EQ(reports::period_label(day(2026, 4, 1), day(2026, 4, 30)), "01 Apr 2026 to 30 Apr 2026");
  EXPECT_EQ(reports::period_label(day(2025, 12, 9), day(2026, 1, 2)), "09 Dec 2025 to 02 Jan 2026");
  const reports::DateRange period = reports::default_period(day(2026, 2, 14));
  EXPECT_EQ(period.start, day(2026, 2, 1));
  EXPECT_EQ(period.end, day(2026, 2, 14));
  // ASSERT ends the test here if the list has another size, so the index below cannot read past
  // its end. The order of the presets matters too, as the label is looked up by position.
  ASSERT_EQ(reports::period_presets().size(), 5u);
  EXPECT_EQ(reports::period_presets()[3].label, "This financial year");
}

}  // namespace
}  // namespace quorva
