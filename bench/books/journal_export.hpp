#pragma once
// The books' journal as plain-text double-entry accounting, in the common subset that the
// `ledger` (3.3) and `hledger` (1.25) command-line tools both read, so the same data can be
// measured side by side with them.
//
//   2024-04-03 * (1234) Invoice INV24W01-2024-003 Harbour Design 4 Ltd
//       Assets:Money Owed to You (Debtors)      $1150.00
//       Income:Sales & Services                 $-1000.00
//       Liabilities:GST Collected on Sales      $-150.00

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::bench {

struct JournalExportCounts {
  long long entries = 0;
  long long lines = 0;
};

// The account name the journal uses for each account code: the type's plain-text root (Assets,
// Liabilities, Equity, Income, Expenses) and the account's name, with the characters those tools
// read as structure (":" and runs of blanks) taken out; a name two accounts share gets the code.
std::map<std::string, std::string> journal_account_names(db::UnitOfWork& unit);

// Writes every entry in the record (posted and voided entries and their reversals, as the books
// hold them; never drafts) in ascending id: "date * (id) description", then one posting per line
// with the line's debit less its credit in dollars with two decimals. Returns what was written.
JournalExportCounts export_journal(db::UnitOfWork& unit, std::ostream& out);

// Reads back a journal in export_journal's form and sums each account's postings exactly:
// account name to debit-positive balance. Throws std::runtime_error on a line it cannot read.
std::map<std::string, Decimal> journal_balances(std::istream& in);

}  // namespace quorva::bench
