// CSV reading and writing for statements: rows with standard quoting, the separator, and
// cells written so a spreadsheet cannot mistake them for formulas.

#include <algorithm>
#include <array>
#include <cctype>

#include "core/csv.hpp"
#include "core/text.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/bank/statements/statements.hpp"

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

// The CSV rules for one line, shared by the reader, the line splitter and the cell counter:
// reads from `position` up to and past the next line end that is not inside quotes (or to the
// end of the text). The sink receives each character of a field's value (`add`), the order to
// forget the blanks read before an opening quote (`forget`), and each field's end (`end`).
// Returns false when a quote was left open at the end of the text.
template <class Sink>
bool scan_line(std::string_view text, std::size_t& position, char separator, Sink& sink) {
  enum class State { field_start, unquoted, quoted, after_quote };
  State state = State::field_start;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if ((c == '\n' || c == '\r') && state != State::quoted) {
      if (c == '\r' && position + 1 < text.size() && text[position + 1] == '\n') ++position;
      ++position;
      sink.end();
      return true;
    }
    switch (state) {
      case State::field_start:
        if (c == separator) {
          sink.end();
        } else if (c == '"') {
          sink.forget();  // blanks before an opening quote are not part of the value
          state = State::quoted;
        } else {
          sink.add(c);
          if (c != ' ' && c != '\t') state = State::unquoted;
        }
        break;
      case State::unquoted:
        if (c == separator) {
          sink.end();
          state = State::field_start;
        } else {
          sink.add(c);  // a quote inside an unquoted field is an ordinary character
        }
        break;
      case State::quoted:
        if (c == '"') {
          state = State::after_quote;
        } else {
          sink.add(c);
        }
        break;
      case State::after_quote:
        if (c == '"') {
          sink.add('"');
          state = State::quoted;
        } else if (c == separator) {
          sink.end();
          state = State::field_start;
        } else {
          sink.add(c);  // text after a closing quote is kept, as spreadsheets do
          state = State::unquoted;
        }
        break;
    }
  }
  sink.end();
  return state != State::quoted;
}

// Collects a line's cells; with `limit`, stops keeping them past that many (a line with more can
// be no header) and says so.
struct CellSink {
  CsvRow& row;
  std::size_t limit;
  std::string field;
  bool over_limit = false;
  void add(char c) {
    if (!over_limit) field += c;
  }
  void forget() { field.clear(); }
  void end() {
    if (row.size() == limit) over_limit = true;
    if (!over_limit) row.push_back(std::move(field));
    field.clear();
  }
};

// Counts a line's cells without keeping them.
struct CountSink {
  std::size_t cells = 0;
  void add(char) {}
  void forget() {}
  void end() { ++cells; }
};

// The line's cells for a separator, made only when there are at most `limit` of them.
std::optional<CsvRow> cells_of(std::string_view line, char separator, std::size_t limit) {
  CsvRow cells;
  CellSink sink{cells, limit, {}};
  std::size_t position = 0;
  scan_line(line, position, separator, sink);
  if (sink.over_limit) return std::nullopt;
  return cells;
}

std::size_t count_cells(std::string_view line, char separator) {
  CountSink sink;
  std::size_t position = 0;
  scan_line(line, position, separator, sink);
  return sink.cells;
}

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

// The separator that splits a header row into named columns, or nothing. A line is made into
// cells only for a separator that gives it more of them than the best so far, and never beyond
// the columns a row may have: a line of millions of commas is counted, not split.
std::optional<char> separator_of_header(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    std::optional<char> best;
    std::size_t best_cells = 0;
    for (char separator : candidate_separators) {
      std::optional<CsvRow> cells = cells_of(line, separator, max_statement_columns);
      if (cells && cells->size() > best_cells && is_header_row(*cells)) {
        best = separator;
        best_cells = cells->size();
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
      const std::size_t here = count_cells(line, separator) - 1;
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

}  // namespace

CsvReader::CsvReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

bool CsvReader::next(CsvRow& row) {
  // Keeps the cells, refusing an over-long field, a row of too many columns and a file of too
  // many cells as soon as the field that passes the cap ends.
  struct ReaderSink {
    CsvReader& reader;
    CsvRow& row;
    std::string field;
    void add(char c) { field += c; }
    void forget() { field.clear(); }
    void end() {
      if (field.size() > field_limit) refuse_csv("field larger than field limit (131072)");
      if (row.size() == max_statement_columns) {
        throw ImportError_("Row " + std::to_string(reader.rows_read_ + 1) + " of that file has more than " +
                           text::group_thousands(static_cast<long long>(max_statement_columns)) +
                           " columns, which no bank statement has. Check that this is the statement exported "
                           "from your bank.");
      }
      if (++reader.cells_read_ > max_statement_cells) {
        throw ImportError_("That file has more than " +
                           text::group_thousands(static_cast<long long>(max_statement_cells)) +
                           " cells, which no bank statement has. Check that this is the statement exported from "
                           "your bank, or import a shorter period.");
      }
      row.push_back(std::move(field));
      field.clear();
    }
  };
  while (position_ < text_.size()) {
    row.clear();
    const std::size_t start = position_;
    ReaderSink sink{*this, row, {}};
    const bool closed = scan_line(text_, position_, separator_, sink);
    if (text_.substr(start, position_ - start).find('\0') != std::string_view::npos) refuse_csv("line contains NUL");
    if (!closed) refuse_csv("unexpected end of data");
    if (!is_blank_row(row)) {
      ++rows_read_;
      return true;
    }
  }
  row.clear();
  return false;
}

std::vector<CsvRow> read_csv_rows(std::string_view text, char separator) {
  CsvReader reader(text, separator);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.next(row)) rows.push_back(std::move(row));
  return rows;
}

CsvRow split_csv_line(std::string_view line, char separator) {
  CsvRow cells;
  CellSink sink{cells, static_cast<std::size_t>(-1), {}};
  std::size_t position = 0;
  scan_line(line, position, separator, sink);
  return cells;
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

std::string csv_cell(std::string_view value) { return csv::cell(value); }

}  // namespace quorva::bank::statements
