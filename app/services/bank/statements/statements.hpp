#pragma once
// Reading bank statement CSV files and storing their lines for coding.
//
// Banks export the same facts in different layouts, so a statement is read by the meaning of
// its column names, not their positions: decode the bytes, choose the separator, find the header
// row (it may sit below a few lines of account details), then read each row's date, amount,
// description and reference. Rows that cannot be read are skipped with a note, never guessed.
// Every stored line carries a fingerprint so an overlapping statement imports only what is new.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::bank::statements {

// A statement that cannot be imported; the message is a whole sentence for the user.
struct ImportError_ : UserError {
  using UserError::UserError;
};

// The largest statement file accepted.
inline constexpr std::size_t max_statement_bytes = 20 * 1024 * 1024;

// The most cells a statement row may have, and a whole statement (a 20 MB file of short rows
// has about five million): bank statements come nowhere near either, and a file of nothing but
// separators would otherwise cost many times its size to read.
inline constexpr std::size_t max_statement_columns = 1000;
inline constexpr std::size_t max_statement_cells = 10'000'000;

// One usable row of a statement.
struct StatementLine {
  clock::Date date{};
  Decimal amount;           // rounded to the cent; positive is money in
  std::string description;  // at most 500 characters
  std::string reference;    // at most 100 characters
};

// Which headers were read for each meaning; empty when the file had no such column.
struct StatementColumns {
  int header_row = 0;  // the header's place among the non-blank rows (from 1); 0 for a file without one
  std::string date;
  std::string amount;  // empty when the amount comes from a debit and credit pair
  std::string debit;
  std::string credit;
  std::string description;
  std::vector<std::string> reference;  // joined with a blank when more than one (particulars and code)
};

// How many notes on unusable rows a ParseResult keeps: the user is shown the first few, and a
// file of millions of unreadable rows must not cost a note each.
inline constexpr std::size_t kept_skipped_notes = 50;

struct ParseResult {
  std::vector<StatementLine> transactions;
  // A note for each of the first kept_skipped_notes unusable rows, in file order:
  // "row 5: unrecognised amount".
  std::vector<std::string> skipped;
  std::size_t skipped_rows = 0;  // every unusable row
  StatementColumns columns;

  // At least one transaction was read.
  bool usable() const { return !transactions.empty(); }

  // "Read {n} transactions." when usable; otherwise why nothing was read.
  std::string summary() const;
};

// The file's bytes as UTF-8 text. A byte-order mark chooses UTF-8, UTF-16LE or UTF-16BE (and is
// dropped); otherwise valid UTF-8 is kept as it is, and anything else is read as Windows-1252,
// whose five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the
// same number, so decoding never fails.
std::string decode(std::string_view bytes);
// The same, reusing the bytes' own storage when they are UTF-8 already (a long statement is then
// never held twice).
std::string decode(std::string&& bytes);

// The column separator: the one that splits a header row (found within the first 15 lines) into
// named columns; failing that, from the first five lines: a tab when tabs outnumber commas, a
// semicolon when semicolons outnumber commas, else the one of comma, semicolon, tab and vertical
// bar that occurs equally often on each line, comma when none does.
char sniff_delimiter(std::string_view text);

// Reads the statement's rows with the separator given, or the sniffed one. The header row may
// follow up to 14 lines of account details; a file without one is read as date, amount,
// description. Throws ImportError_ when the text is not CSV or has no date and amount columns.
ParseResult parse_csv(std::string_view text, std::optional<char> separator = std::nullopt);

// SHA-256, as 64 lower-case hex characters, of "date|amount|description|reference": the ISO date,
// the amount rounded to the cent with two decimals, the normalised description cut to 120
// characters and the normalised reference cut to 60 (normalised: lower case, every run of other
// characters than a-z and 0-9 one blank, trimmed).
std::string fingerprint(const clock::Date& date, const Decimal& amount, std::string_view description,
                        std::string_view reference);

struct ImportCounts {
  int imported = 0;
  int duplicates = 0;
  long long batch_id = 0;  // milliseconds since 1970 UTC when the import ran
};

// Stores the rows as bank lines to code, labelled with `bank_account` (cut to 50 characters),
// and commits once. A row whose fingerprint is already stored is counted as a duplicate and
// skipped unless duplicates are allowed; the k-th identical row of one import gets a fingerprint
// of its own (the base's SHA-256 with "|k"), so two equal purchases on a day stay two lines.
// The same as store_lines(unit, rows, repeated_rows(rows), ...).
ImportCounts import_transactions(db::UnitOfWork& unit, const std::vector<StatementLine>& rows,
                                 std::string_view bank_account = "", bool allow_duplicates = false);

// A row that repeats an earlier identical row of the same statement: the `occurrence`-th
// (2 or more) of its kind, counted in file order.
struct RepeatedRow {
  std::uint32_t row;  // index into the rows
  std::uint32_t occurrence;
};

// The rows that repeat an earlier one, in row order. Needs no books, so an import works it out
// before it takes the write lock; for a statement without repeats it is empty.
std::vector<RepeatedRow> repeated_rows(const std::vector<StatementLine>& rows);

// import_transactions with the repeats already worked out (repeated_rows of the same rows).
// Lines reach the database in batches, so a long statement is never held as database records
// all at once.
ImportCounts store_lines(db::UnitOfWork& unit, const std::vector<StatementLine>& rows,
                         const std::vector<RepeatedRow>& repeats, std::string_view bank_account = "",
                         bool allow_duplicates = false);

// What the user is told after an import: the counts, and how many rows were skipped and why.
// The level is "warning" when rows were skipped, else "success".
struct ImportReport {
  std::string message;
  std::string level;
};
ImportReport describe_import(const ImportCounts& counts, const ParseResult& parsed);

// The sample statement offered for download: a header row and three lines, comma-separated,
// each ending in a line feed. Cells are written safely for spreadsheets (see csv_cell).
std::string statement_template_csv();

// One CSV cell, written by csv::cell: quoted when it holds a comma, a quote or a line break; a
// cell that begins with "=", "+", "-", "@", a tab or a carriage return and is not a plain number
// gets a leading apostrophe, so a spreadsheet shows it as text instead of running it as a formula
// (-45.90 stays a number).
std::string csv_cell(std::string_view value);

}  // namespace quorva::bank::statements
