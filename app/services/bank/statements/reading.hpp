#pragma once
// The pieces parse_csv is made of, each usable on its own (and tested so): reading CSV rows,
// dates, amounts and column names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"

namespace quorva::bank::statements {

using CsvRow = std::vector<std::string>;

// ---- CSV ----------------------------------------------------------------------------------

// The rows of a text, one at a time, split with standard CSV quoting (double quotes around a
// field, a doubled quote inside one; blanks before an opening quote are allowed) and the
// separator. Line ends may be CRLF, LF or CR. Rows whose cells are all blank are left out.
// Throws ImportError_ "That file could not be read as CSV ({reason})." for a NUL character, a
// quote left open at the end, or a field over 131,072 characters, and ImportError_ with a
// message of its own for a row of more than max_statement_columns cells or a text of more than
// max_statement_cells (blank rows count too). Only the row being read is held.
class CsvReader {
 public:
  CsvReader(std::string_view text, char separator);
  // The next row that is not all blank, into `row`; false at the end of the text.
  bool next(CsvRow& row);
  // How many rows next() has given so far.
  std::size_t rows_read() const { return rows_read_; }

 private:
  std::string_view text_;
  char separator_;
  std::size_t position_ = 0;
  std::size_t rows_read_ = 0;
  std::size_t cells_read_ = 0;
};

// Every row at once, as CsvReader reads them.
std::vector<CsvRow> read_csv_rows(std::string_view text, char separator);

// The cells of one line (no line breaks inside quotes), for looking at a line before the
// separator is known. Never throws.
CsvRow split_csv_line(std::string_view line, char separator);

// ---- Cells --------------------------------------------------------------------------------

// A date cell (trimmed) in the first of these forms that reads all of it, as a real calendar
// date: d/m/yyyy, d/m/yy (00-68 are 2000-2068, 69-99 are 1969-1999), d-m-yyyy, yyyy-m-d,
// yyyy/m/d, "d Mon yyyy", "d Month yyyy", d.m.yyyy, m/d/yyyy. Month names are English, any case.
std::optional<clock::Date> read_statement_date(std::string_view cell);

// An amount cell: parentheses, a trailing or a leading minus make it negative; "$", commas
// (always thousands separators) and blanks are ignored. Nothing for an empty cell, "-", "--",
// text that is not a number, or a size above 1,000,000,000. Not rounded.
std::optional<Decimal> read_statement_amount(std::string_view cell);

// ---- Column names -------------------------------------------------------------------------

// Lower case, every run of characters other than a-z and 0-9 one blank, trimmed:
// "Amount (NZD)" -> "amount nzd".
std::string normalise(std::string_view text);

// Where each meaning sits in a header row (column indexes), when found.
struct ColumnPositions {
  std::optional<std::size_t> date, amount, debit, credit, description;
  std::vector<std::size_t> reference;  // one column, or particulars then code
  bool has_money() const { return amount || debit || credit; }
};

// The columns of a header row. For each meaning: the first vocabulary word, in order, that a
// normalised header equals; failing that, the first word some header begins with (headers tried
// left to right). An amount column named like the date column, or containing the word "date", is
// no amount column. A payee or details column is the description ahead of particulars; when
// the file has no reference column of its own, particulars and code make the reference.
ColumnPositions find_columns(const CsvRow& header);

// Whether the row is a header row: taken as whole column names (a cell that is a vocabulary word,
// or begins with one followed by more words), it names a date column and an amount, debit or
// credit column. A description that merely begins with "In" or "Value" names nothing.
bool is_header_row(const CsvRow& row);

// Whether any cell of the row is a whole column name of any meaning (for telling a header that
// lacks a column from a file that has no header at all).
bool names_any_column(const CsvRow& row);

}  // namespace quorva::bank::statements
