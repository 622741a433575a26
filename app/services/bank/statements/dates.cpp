// Reading the date cell of a statement row in the forms New Zealand banks write.
// Parsed by hand and checked as a real calendar date (30/02/2026 is not one).

#include <array>
#include <cctype>
#include <functional>

#include "core/text.hpp"
#include "services/bank/statements/reading.hpp"

namespace quorva::bank::statements {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// A cursor over the cell: each reader takes what it expects or fails.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Between `fewest` and `most` digits.
  std::optional<int> digits(std::size_t fewest, std::size_t most) {
    std::size_t count = 0;
    int value = 0;
    while (count < most && at_ + count < text_.size() && is_digit(text_[at_ + count])) {
      value = value * 10 + (text_[at_ + count] - '0');
      ++count;
    }
    if (count < fewest) return std::nullopt;
    at_ += count;
    return value;
  }

  bool literal(char wanted) {
    if (at_ >= text_.size() || text_[at_] != wanted) return false;
    ++at_;
    return true;
  }

  // One or more blanks.
  bool blanks() {
    std::size_t start = at_;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    return at_ > start;
  }

  std::string letters() {
    std::string word;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_])));
      ++at_;
    }
    return word;
  }

  bool finished() const { return at_ == text_.size(); }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<clock::Date> calendar_date(int y, int m, int d) {
  if (y < 1) return std::nullopt;
  const clock::Date date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Day, separator, month, separator, year of `year_digits` digits.
std::optional<clock::Date> day_month_year(std::string_view cell, char separator, std::size_t year_digits) {
  Reader reader(cell);
  auto d = reader.digits(1, 2);
  if (!d || !reader.literal(separator)) return std::nullopt;
  auto m = reader.digits(1, 2);
  if (!m || !reader.literal(separator)) return std::nullopt;
  auto y = reader.digits(year_digits, year_digits);
  if (!y || !reader.finished()) return std::nullopt;
  if (year_digits == 2) *y += *y <= 68 ? 2000 : 1900;
  return calendar_date(*y, *m, *d);
}

std::optional<clock::Date> year_month_day(std::string_view cell, char separator) {
  Reader reader(cell);
  auto y = reader.digits(4, 4);
  if (!y || !reader.literal(separator)) return std::nullopt;
  auto m = reader.digits(1, 2);
  if (!m || !reader.literal(separator)) return std::nullopt;
  auto d = reader.digits(1, 2);
  if (!d || !reader.finished()) return std::nullopt;
  return calendar_date(*y, *m, *d);
}

std::optional<clock::Date> month_day_year(std::string_view cell) {
  Reader reader(cell);
  auto m = reader.digits(1, 2);
  if (!m || !reader.literal('/')) return std::nullopt;
  auto d = reader.digits(1, 2);
  if (!d || !reader.literal('/')) return std::nullopt;
  auto y = reader.digits(4, 4);
  if (!y || !reader.finished()) return std::nullopt;
  return calendar_date(*y, *m, *d);
}

constexpr std::array<std::string_view, 12> month_names = {"january",   "february", "march",    "april",
                                                          "may",       "june",     "july",     "august",
                                                          "september", "october",  "november", "december"};

// "24 Jul 2026" (abbreviated: the first three letters) or "24 July 2026" (full).
std::optional<clock::Date> day_month_name_year(std::string_view cell, bool full_name) {
  Reader reader(cell);
  auto d = reader.digits(1, 2);
  if (!d || !reader.blanks()) return std::nullopt;
  const std::string name = reader.letters();
  int m = 0;
  for (std::size_t i = 0; i < month_names.size(); ++i) {
    const std::string_view wanted = full_name ? month_names[i] : month_names[i].substr(0, 3);
    if (name == wanted) m = static_cast<int>(i) + 1;
  }
  if (m == 0 || !reader.blanks()) return std::nullopt;
  auto y = reader.digits(4, 4);
  if (!y || !reader.finished()) return std::nullopt;
  return calendar_date(*y, m, *d);
}

}  // namespace

std::optional<clock::Date> read_statement_date(std::string_view cell) {
  const std::string trimmed = text::trim(cell);
  // In this order: the first form that reads the whole cell wins, so 03/04/2026 is 3 April and
  // the American form is only reached when the day-first reading is impossible.
  static const std::array<std::function<std::optional<clock::Date>(std::string_view)>, 9> forms = {
      [](std::string_view c) { return day_month_year(c, '/', 4); },
      [](std::string_view c) { return day_month_year(c, '/', 2); },
      [](std::string_view c) { return day_month_year(c, '-', 4); },
      [](std::string_view c) { return year_month_day(c, '-'); },
      [](std::string_view c) { return year_month_day(c, '/'); },
      [](std::string_view c) { return day_month_name_year(c, false); },
      [](std::string_view c) { return day_month_name_year(c, true); },
      [](std::string_view c) { return day_month_year(c, '.', 4); },
      [](std::string_view c) { return month_day_year(c); },
  };
  for (const auto& form : forms) {
    if (std::optional<clock::Date> date = form(trimmed)) return date;
  }
  return std::nullopt;
}

}  // namespace quorva::bank::statements
