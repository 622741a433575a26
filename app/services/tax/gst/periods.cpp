// Filing periods: which ranges a business files GST returns for, lined up so that one period
// always ends on 31 March, the end of the tax year.

#include <chrono>

#include "db/settings_store.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::gst {

namespace {

using namespace std::chrono;

// The months (1 to 12) in which periods of this frequency end.
std::vector<unsigned> period_end_months(std::string_view frequency) {
  switch (months_per_period(frequency)) {
    case 1: return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    case 6: return {3, 9};
    default: return {1, 3, 5, 7, 9, 11};
  }
}

clock::Date last_day_of(year y, month m) { return clock::Date{year_month_day_last{y, month_day_last{m}}}; }

}  // namespace

clock::Date add_months(clock::Date date, int months) {
  const year_month target = year_month{date.year(), date.month()} + std::chrono::months{months};
  const clock::Date target_last = last_day_of(target.year(), target.month());
  const bool at_month_end = date == last_day_of(date.year(), date.month());
  if (at_month_end || date.day() > target_last.day()) return target_last;
  return clock::Date{target.year(), target.month(), date.day()};
}

std::vector<FilingPeriod> filing_periods(std::string_view frequency, int count, clock::Date today) {
  const int months = months_per_period(frequency);
  const std::vector<unsigned> end_months = period_end_months(frequency);

  // The current period ends in the first period-end month from today's month on, or else in the
  // first one of next year.
  clock::Date end = last_day_of(today.year() + years{1}, month{end_months.front()});
  for (unsigned candidate : end_months) {
    if (candidate >= static_cast<unsigned>(today.month())) {
      end = last_day_of(today.year(), month{candidate});
      break;
    }
  }

  std::vector<FilingPeriod> periods;
  for (int i = 0; i < count; ++i) {
    const clock::Date start = clock::add_days(add_months(end, -months), 1);
    periods.push_back({start, end});
    end = clock::add_days(start, -1);
  }
  return periods;
}

std::vector<FilingPeriod> suggested_periods(db::UnitOfWork& unit, int count, clock::Date today) {
  return filing_periods(settings::get(unit, settings::SettingKey::gst_filing_frequency), count, today);
}

}  // namespace quorva::gst
