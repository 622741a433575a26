#include "core/clock.hpp"

#include <cctype>
#include <ctime>

#include "core/text.hpp"

namespace quorva::clock {
using namespace std::chrono;

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::optional<Date> calendar_date(int y, int m, int d) {
  Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Monday of ISO week 1 is the Monday of the week holding 4 January.
std::optional<Date> week_date(int y, int week, int weekday) {
  if (week < 1 || week > 53 || weekday < 1 || weekday > 7) return std::nullopt;
  sys_days fourth = sys_days{year{y} / January / 4};
  unsigned iso_day_of_fourth = std::chrono::weekday{fourth}.iso_encoding();
  sys_days week1_monday = fourth - days{iso_day_of_fourth - 1};
  sys_days result = week1_monday + days{(week - 1) * 7 + (weekday - 1)};
  if (week == 53) {
    // Only years whose last ISO week is 53 have one.
    sys_days next_fourth = sys_days{year{y + 1} / January / 4};
    sys_days next_week1 = next_fourth - days{std::chrono::weekday{next_fourth}.iso_encoding() - 1};
    if (result >= next_week1) return std::nullopt;
  }
  return Date{result};
}

}  // namespace

std::optional<Date> parse_iso_date(std::string_view raw) {
  std::string text = text::trim(raw);
  std::string_view t = text;
  // 2026-03-31
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && all_digits(t.substr(0, 4)) && all_digits(t.substr(5, 2)) &&
      all_digits(t.substr(8, 2))) {
    return calendar_date(number(t.substr(0, 4)), number(t.substr(5, 2)), number(t.substr(8, 2)));
  }
  // 20260331
  if (t.size() == 8 && all_digits(t)) {
    return calendar_date(number(t.substr(0, 4)), number(t.substr(4, 2)), number(t.substr(6, 2)));
  }
  // Week dates: 2026-W13, 2026-W13-2, 2026W13, 2026W132
  if (t.size() >= 7 && all_digits(t.substr(0, 4))) {
    int y = number(t.substr(0, 4));
    std::string_view rest = t.substr(4);
    bool hyphens = rest.front() == '-';
    if (hyphens) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != 'W') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.size() < 2 || !all_digits(rest.substr(0, 2))) return std::nullopt;
    int week = number(rest.substr(0, 2));
    rest.remove_prefix(2);
    int weekday = 1;
    if (!rest.empty()) {
      if (hyphens) {
        if (rest.front() != '-') return std::nullopt;
        rest.remove_prefix(1);
      }
      if (rest.size() != 1 || !all_digits(rest)) return std::nullopt;
      weekday = number(rest);
    }
    return week_date(y, week, weekday);
  }
  return std::nullopt;
}

std::string format_iso(const Date& date) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
              day{static_cast<unsigned>(local.tm_mday)}};
}

long days_since_epoch(const Date& date) { return sys_days{date}.time_since_epoch().count(); }

Date from_days_since_epoch(long count) { return Date{sys_days{days{count}}}; }

Date add_days(const Date& date, long count) { return Date{sys_days{date} + days{count}}; }

std::string utc_now_text() {
  auto now = system_clock::now();
  auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
  return buffer;
}

std::string local_now_log_text() {
  auto now = system_clock::now();
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d,%03lld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(millis));
  return buffer;
}

std::optional<DateTime> parse_date_time(std::string_view raw) {
  std::string text = text::trim(raw);
  if (text.size() < 10) return std::nullopt;
  auto date = parse_iso_date(std::string_view(text).substr(0, 10));
  if (!date) return std::nullopt;
  DateTime value{*date};
  if (text.size() == 10) return value;
  std::string_view rest = std::string_view(text).substr(10);
  if (rest.front() != ' ' && rest.front() != 'T') return std::nullopt;
  rest.remove_prefix(1);
  if (rest.size() < 5 || rest[2] != ':' || !all_digits(rest.substr(0, 2)) || !all_digits(rest.substr(3, 2))) {
    return std::nullopt;
  }
  value.hour = number(rest.substr(0, 2));
  value.minute = number(rest.substr(3, 2));
  rest.remove_prefix(5);
  if (rest.size() >= 3 && rest[0] == ':' && all_digits(rest.substr(1, 2))) {
    value.second = number(rest.substr(1, 2));
    rest.remove_prefix(3);
  }
  if (value.hour > 23 || value.minute > 59 || value.second > 60) return std::nullopt;
  return value;
}

std::string format_pattern(const DateTime& value, std::string_view pattern) {
  static constexpr const char* month_short[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* month_long[] = {"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
  static constexpr const char* day_short[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr const char* day_long[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};
  const int y = static_cast<int>(value.date.year());
  const unsigned m = static_cast<unsigned>(value.date.month());
  const unsigned d = static_cast<unsigned>(value.date.day());
  const unsigned iso_weekday = std::chrono::weekday{sys_days{value.date}}.iso_encoding();
  std::string out;
  char buffer[16];
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    char code = pattern[++i];
    switch (code) {
      case 'd':
        std::snprintf(buffer, sizeof buffer, "%02u", d);
        out += buffer;
        break;
      case 'e':
        std::snprintf(buffer, sizeof buffer, "%2u", d);
        out += buffer;
        break;
      case 'm':
        std::snprintf(buffer, sizeof buffer, "%02u", m);
        out += buffer;
        break;
      case 'Y':
        std::snprintf(buffer, sizeof buffer, "%04d", y);
        out += buffer;
        break;
      case 'y':
        std::snprintf(buffer, sizeof buffer, "%02d", y % 100);
        out += buffer;
        break;
      case 'b': out += month_short[m - 1]; break;
      case 'B': out += month_long[m - 1]; break;
      case 'a': out += day_short[iso_weekday - 1]; break;
      case 'A': out += day_long[iso_weekday - 1]; break;
      case 'H':
        std::snprintf(buffer, sizeof buffer, "%02d", value.hour);
        out += buffer;
        break;
      case 'I':
        std::snprintf(buffer, sizeof buffer, "%02d", value.hour % 12 == 0 ? 12 : value.hour % 12);
        out += buffer;
        break;
      case 'M':
        std::snprintf(buffer, sizeof buffer, "%02d", value.minute);
        out += buffer;
        break;
      case 'S':
        std::snprintf(buffer, sizeof buffer, "%02d", value.second);
        out += buffer;
        break;
      case 'p': out += value.hour < 12 ? "AM" : "PM"; break;
      case 'j': {
        long day_of_year = days_since_epoch(value.date) - days_since_epoch(Date{year{y}, January, day{1}}) + 1;
        std::snprintf(buffer, sizeof buffer, "%03ld", day_of_year);
        out += buffer;
        break;
      }
      case '%': out.push_back('%'); break;
      default: out.push_back('%'); out.push_back(code);
    }
  }
  return out;
}

}  // namespace quorva::clock
