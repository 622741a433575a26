// CSV reading and writing for statements: rows with standard quoting, the separator, and
// cells written so a spreadsheet cannot mistake them for formulas.

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/bank/statements/reading.hpp"

namespace quorva::bank::statements {
namespace {

constexpr std::size_t field_limit = 131072;

bool is_blank_row(const CsvRow& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& cell) {
    return std::all_of(cell.begin(), cell.end(), [](unsigned char c) { return std::isspace(c) != 0; });
  });
}

[[noreturn]] void refuse_csv(std::string_view reason) {
  throw ImportError_("That file could not be read as CSV (" + std::string(reason) + ").");
}

// The CSV scanner behind read_csv_rows and split_csv_line. With `strict`, a NUL, a quote left
// open or an over-long field is refused; without it (one line looked at before reading), the
// scanner keeps what it has.
class CsvScanner {
 public:
  CsvScanner(char separator, bool strict) : separator_(separator), strict_(strict) {}

  std::vector<CsvRow> scan(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\0' && strict_) refuse_csv("line contains NUL");
      const bool line_end = c == '\n' || c == '\r';
      if (line_end && state_ != State::quoted) {
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        end_row();
        continue;
      }
      take(c);
    }
    if (state_ == State::quoted && strict_) refuse_csv("unexpected end of data");
    if (state_ != State::field_start || !field_.empty() || !row_.empty()) end_row();
    return std::move(rows_);
  }

 private:
  enum class State { field_start, unquoted, quoted, after_quote };

  void take(char c) {
    switch (state_) {
      case State::field_start:
        if (c == separator_) {
          end_field();
        } else if (c == '"') {
          field_.clear();  // blanks before an opening quote are not part of the value
          state_ = State::quoted;
        } else {
          field_ += c;
          if (c != ' ' && c != '\t') state_ = State::unquoted;
        }
        break;
      case State::unquoted:
        if (c == separator_) {
          end_field();
        } else {
          field_ += c;  // a quote inside an unquoted field is an ordinary character
        }
        break;
      case State::quoted:
        if (c == '"') {
          state_ = State::after_quote;
        } else {
          field_ += c;
        }
        break;
      case State::after_quote:
        if (c == '"') {
          field_ += '"';
          state_ = State::quoted;
        } else if (c == separator_) {
          end_field();
        } else {
          field_ += c;  // text after a closing quote is kept, as spreadsheets do
          state_ = State::unquoted;
        }
        break;
    }
  }

  void end_field() {
    if (strict_ && field_.size() > field_limit) refuse_csv("field larger than field limit (131072)");
    row_.push_back(std::move(field_));
    field_.clear();
    state_ = State::field_start;
  }

  void end_row() {
    end_field();
    if (!is_blank_row(row_)) rows_.push_back(std::move(row_));
    row_.clear();
  }

  char separator_;
  bool strict_;
  State state_ = State::field_start;
  std::string field_;
  CsvRow row_;
  std::vector<CsvRow> rows_;
};

// Up to `limit` non-empty lines from the start of the text, without their line ends.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < limit) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!text::trim(line).empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

constexpr std::array<char, 4> candidate_separators = {',', ';', '\t', '|'};

// The separator that splits a header row into named columns, or nothing.
std::optional<char> separator_of_header(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    std::optional<char> best;
    std::size_t best_cells = 0;
    for (char separator : candidate_separators) {
      CsvRow cells = split_csv_line(line, separator);
      if (cells.size() > best_cells && is_header_row(cells)) {
        best = separator;
        best_cells = cells.size();
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

// The separator occurring the same number of times on every line (the most often when several
// do, the earlier candidate on a tie), or nothing.
std::optional<char> consistent_separator(const std::vector<std::string_view>& lines) {
  std::optional<char> best;
  std::size_t best_count = 0;
  for (char separator : candidate_separators) {
    std::optional<std::size_t> count;
    bool consistent = true;
    for (std::string_view line : lines) {
      const std::size_t here = split_csv_line(line, separator).size() - 1;
      if (count && *count != here) consistent = false;
      count = here;
    }
    if (consistent && count && *count > best_count) {
      best = separator;
      best_count = *count;
    }
  }
  return best;
}

bool is_plain_number(std::string_view value) {
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole)) return false;
  return point == std::string_view::npos || (!fraction.empty() && digits(fraction));
}

}  // namespace

std::vector<CsvRow> read_csv_rows(std::string_view text, char separator) {
  return CsvScanner(separator, true).scan(text);
}

CsvRow split_csv_line(std::string_view line, char separator) {
  std::vector<CsvRow> rows = CsvScanner(separator, false).scan(line);
  return rows.empty() ? CsvRow{} : std::move(rows.front());
}

char sniff_delimiter(std::string_view text) {
  // Some banks write lines of account details above the header row; its separator is the file's.
  if (std::optional<char> separator = separator_of_header(first_lines(text, 15))) return *separator;

  const std::vector<std::string_view> lines = first_lines(text, 5);
  std::size_t tabs = 0, commas = 0, semicolons = 0;
  for (std::string_view line : lines) {
    tabs += std::count(line.begin(), line.end(), '\t');
    commas += std::count(line.begin(), line.end(), ',');
    semicolons += std::count(line.begin(), line.end(), ';');
  }
  if (tabs > commas) return '\t';
  if (semicolons > commas) return ';';
  return consistent_separator(lines).value_or(',');
}

std::string csv_cell(std::string_view value) {
  std::string cell;
  const bool formula_start = !value.empty() && std::string_view("=+-@").find(value.front()) != std::string_view::npos;
  if (formula_start && !is_plain_number(value)) cell += '\'';
  cell += value;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  quoted += text::replace_all(cell, "\"", "\"\"");
  quoted += '"';
  return quoted;
}

}  // namespace quorva::bank::statements
