// Date ranges of the reports: the financial year from the balance date, the screens' presets.

#include <algorithm>
#include <array>
#include <cstdio>

#include "db/settings_store.hpp"
#include "models/frame/settings.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> short_months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

Date first_of_month(Date date) { return date.year() / date.month() / day{1}; }

Date last_of_month(year y, month m) { return year_month_day{year_month_day_last{y, month_day_last{m}}}; }

// The balance date in `y`: the month clamped to 1..12, the day to that month's length that year.
Date balance_date(year y, int end_month, int end_day) {
  const month m{static_cast<unsigned>(std::clamp(end_month, 1, 12))};
  const unsigned length = static_cast<unsigned>(last_of_month(y, m).day());
  const unsigned d = static_cast<unsigned>(std::clamp(end_day, 1, static_cast<int>(length)));
  return y / m / day{d};
}

std::string short_date(Date date) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02u %s %d", static_cast<unsigned>(date.day()),
                short_months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()));
  return buffer;
}

}  // namespace

std::string period_label(Date start, Date end) { return short_date(start) + " to " + short_date(end); }

DateRange default_period(Date today) { return {first_of_month(today), today}; }

DateRange tax_year_bounds(Date today, int end_month, int end_day) {
  const year y = today.year();
  const Date this_years = balance_date(y, end_month, end_day);
  if (sys_days{today} > sys_days{this_years}) {
    return {clock::add_days(this_years, 1), balance_date(y + years{1}, end_month, end_day)};
  }
  return {clock::add_days(balance_date(y - years{1}, end_month, end_day), 1), this_years};
}

DateRange tax_year_period(Date today, int end_month, int end_day) {
  DateRange bounds = tax_year_bounds(today, end_month, end_day);
  if (sys_days{today} < sys_days{bounds.end}) bounds.end = today;
  return bounds;
}

namespace {

// The balance date of the books' settings; 31 March when unset.
std::pair<int, int> configured_balance_date(db::UnitOfWork& unit) {
  const long long month_setting = settings::get_int(unit, models::SettingKey::tax_year_end_month, 3);
  const long long day_setting = settings::get_int(unit, models::SettingKey::tax_year_end_day, 31);
  return {static_cast<int>(std::clamp<long long>(month_setting, -1000, 1000)),
          static_cast<int>(std::clamp<long long>(day_setting, -1000, 1000))};
}

}  // namespace

DateRange configured_tax_year(db::UnitOfWork& unit, Date today) {
  const auto [end_month, end_day] = configured_balance_date(unit);
  return tax_year_period(today, end_month, end_day);
}

const std::vector<Preset>& period_presets() {
  static const std::vector<Preset> presets = {{"this-month", "This month"},
                                              {"last-month", "Last month"},
                                              {"this-quarter", "This quarter"},
                                              {"this-year", "This financial year"},
                                              {"last-year", "Last financial year"}};
  return presets;
}

DateRange preset_range(std::string_view preset, Date today, int end_month, int end_day) {
  if (preset == "last-month") {
    const Date previous = clock::add_days(first_of_month(today), -1);
    return {first_of_month(previous), previous};
  }
  if (preset == "this-quarter") {
    const unsigned quarter_month = (static_cast<unsigned>(today.month()) - 1) / 3 * 3 + 1;
    return {today.year() / month{quarter_month} / day{1}, today};
  }
  if (preset == "this-year") {
    return {tax_year_bounds(today, end_month, end_day).start, today};
  }
  if (preset == "last-year") {
    const Date this_start = tax_year_bounds(today, end_month, end_day).start;
    return tax_year_bounds(clock::add_days(this_start, -1), end_month, end_day);
  }
  return default_period(today);
}

DateRange report_range(db::UnitOfWork& unit, std::string_view preset, std::string_view start, std::string_view end,
                       Date today) {
  if (!start.empty() && !end.empty()) {
    return {clock::parse_iso_date(start).value_or(first_of_month(today)), clock::parse_iso_date(end).value_or(today)};
  }
  const auto [end_month, end_day] = configured_balance_date(unit);
  return preset_range(preset, today, end_month, end_day);
}

}  // namespace quorva::reports
