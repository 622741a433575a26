// parse_csv: from statement text to the rows worth importing, with a note for every row that
// could not be read.

#include <algorithm>

#include "core/text.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"

namespace quorva::bank::statements {
namespace {

// How far down the header row may sit below a bank's lines of account details.
constexpr std::size_t header_search_rows = 15;

constexpr std::size_t description_limit = 500;
constexpr std::size_t reference_limit = 100;
constexpr std::size_t noted_cell_limit = 20;

std::string_view cell_at(const CsvRow& row, std::optional<std::size_t> column) {
  if (!column || *column >= row.size()) return {};
  return row[*column];
}

std::string header_text(const CsvRow& header, std::optional<std::size_t> column) {
  return std::string(cell_at(header, column));
}

// Where the table starts and which columns mean what. Throws ImportError_ for a file with no
// date and amount columns.
struct Layout {
  ColumnPositions positions;
  std::size_t first_data_row = 0;  // index into the rows
};

Layout find_layout(const std::vector<CsvRow>& rows, StatementColumns& names) {
  const std::size_t searched = std::min(rows.size(), header_search_rows);
  for (std::size_t i = 0; i < searched; ++i) {
    if (!is_header_row(rows[i])) continue;
    Layout layout{find_columns(rows[i]), i + 1};
    if (!layout.positions.date || !layout.positions.has_money()) break;  // named, but not usable
    const CsvRow& header = rows[i];
    names.header_row = static_cast<int>(i + 1);
    names.date = header_text(header, layout.positions.date);
    names.amount = header_text(header, layout.positions.amount);
    if (!layout.positions.amount) {
      names.debit = header_text(header, layout.positions.debit);
      names.credit = header_text(header, layout.positions.credit);
    }
    names.description = header_text(header, layout.positions.description);
    for (std::size_t column : layout.positions.reference) names.reference.push_back(header_text(header, column));
    return layout;
  }

  if (read_statement_date(cell_at(rows.front(), 0))) {
    // No header row: date, amount, description, and every row is data.
    Layout layout;
    layout.positions.date = 0;
    layout.positions.amount = 1;
    layout.positions.description = 2;
    names.date = "column 1";
    names.amount = "column 2";
    names.description = "column 3";
    return layout;
  }
  const bool some_named = std::any_of(rows.begin(), rows.begin() + static_cast<long>(searched), names_any_column);
  if (some_named) {
    throw ImportError_(
        "Could not find a date and an amount column in this file. Expected headers such as Date, Amount, "
        "Description.");
  }
  throw ImportError_(
      "This file does not look like a bank statement. Quorva needs a date column and an amount column, or a CSV "
      "starting with a date.");
}

// The row's amount from the amount column, or credit less the size of the debit (a debit column
// is money out whatever its sign). Nothing when no cell holds a number.
std::optional<Decimal> row_amount(const CsvRow& row, const ColumnPositions& columns) {
  if (columns.amount) return read_statement_amount(cell_at(row, columns.amount));
  std::optional<Decimal> debit = columns.debit ? read_statement_amount(cell_at(row, columns.debit)) : std::nullopt;
  std::optional<Decimal> credit = columns.credit ? read_statement_amount(cell_at(row, columns.credit)) : std::nullopt;
  if (!debit && !credit) return std::nullopt;
  return credit.value_or(money::ZERO) - debit.value_or(money::ZERO).abs();
}

std::string row_reference(const CsvRow& row, const ColumnPositions& columns) {
  std::string reference;
  for (std::size_t column : columns.reference) {
    const std::string part = text::trim(cell_at(row, column));
    if (part.empty()) continue;
    if (!reference.empty()) reference += ' ';
    reference += part;
  }
  return reference;
}

}  // namespace

std::string ParseResult::summary() const {
  if (usable()) return "Read " + wording::count_of(transactions.size(), "transaction") + ".";
  if (!skipped.empty()) return "No rows could be read from this file. First problem: " + skipped.front();
  return "The file did not contain any transactions.";
}

ParseResult parse_csv(std::string_view text, std::optional<char> separator) {
  CsvReader reader(text, separator ? *separator : sniff_delimiter(text));
  ParseResult result;
  // The header is looked for among the first rows; the rest are read one at a time.
  std::vector<CsvRow> first_rows;
  for (CsvRow row; first_rows.size() < header_search_rows && reader.next(row);) first_rows.push_back(std::move(row));
  if (first_rows.empty()) return result;

  const Layout layout = find_layout(first_rows, result.columns);
  const ColumnPositions& columns = layout.positions;
  // At most one transaction per line, and each takes two cells: reserved at once so a long
  // statement is never copied as it grows. Pages of the reserve that no row fills stay untouched.
  const auto lines = static_cast<std::size_t>(
      std::max(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r')));
  result.transactions.reserve(std::min(lines + 1, max_statement_cells / 2));

  const auto read_row = [&](const CsvRow& row, std::size_t number) {
    const auto skip = [&](std::string note) {
      if (result.skipped.size() < kept_skipped_notes) result.skipped.push_back(std::move(note));
      ++result.skipped_rows;
    };
    const std::string row_name = "row " + std::to_string(number);
    const std::string date_cell = text::trim(cell_at(row, columns.date));
    std::optional<clock::Date> date = read_statement_date(date_cell);
    if (!date) {
      skip(row_name + ": unrecognised date '" + text::cut_utf8(date_cell, noted_cell_limit) + "'");
      return;
    }
    std::optional<Decimal> amount = row_amount(row, columns);
    if (!amount) {
      skip(row_name + ": unrecognised amount");
      return;
    }
    std::string reference = row_reference(row, columns);
    std::string description = text::trim(cell_at(row, columns.description));
    if (description.empty()) description = reference;

    Decimal cents = money::money(*amount);
    if (cents.is_zero()) cents = money::ZERO;  // never -0.00
    result.transactions.push_back(StatementLine{*date, cents, text::cut_utf8(description, description_limit),
                                                text::cut_utf8(reference, reference_limit)});
  };
  for (std::size_t index = layout.first_data_row; index < first_rows.size(); ++index) {
    read_row(first_rows[index], index + 1);
  }
  for (CsvRow row; reader.next(row);) read_row(row, reader.rows_read());
  return result;
}

}  // namespace quorva::bank::statements
