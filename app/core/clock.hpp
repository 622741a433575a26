#pragma once
// Dates and times. Dates are parsed by hand and checked with std::chrono;
// "today" is the machine's local date, stored times are UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorva::clock {

using Date = std::chrono::year_month_day;

// An ISO calendar date (2026-03-31 or 20260331) or ISO week date (2026-W13-2,
// 2026W132, 2026-W13 meaning its Monday), after trimming; nothing for anything else.
std::optional<Date> parse_iso_date(std::string_view text);

// 2026-03-31.
std::string format_iso(const Date& date);

// The local date now.
Date today();

// Days since 1970-01-01 of a date, and back.
long days_since_epoch(const Date& date);
Date from_days_since_epoch(long days);

// The date `count` days after `date` (negative goes back).
Date add_days(const Date& date, long count);

// UTC now as stored in the database: 2026-03-31 14:05:09.000000.
std::string utc_now_text();

// Local now with milliseconds, as the log writes it: 2026-03-31 14:05:09,123.
std::string local_now_log_text();

// A date and time read from text "YYYY-MM-DD HH:MM[:SS[.ffffff]]" (or with a T).
struct DateTime {
  Date date;
  int hour = 0, minute = 0, second = 0;
};
std::optional<DateTime> parse_date_time(std::string_view text);

// strftime-style formatting of a date and time (%d %b %Y %H %I %M %S %p %m %y %A %a %B %j %e).
std::string format_pattern(const DateTime& value, std::string_view pattern);

}  // namespace quorva::clock
