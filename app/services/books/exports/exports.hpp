#pragma once
// The reports as CSV files to open in a spreadsheet: the same report results the screens show,
// one table per file with a header row, amounts as plain numbers with two decimals (1234.56,
// -8.00; exact decimals, never through a double), every text cell written by csv::cell so a
// spreadsheet cannot run it, lines ending in a line feed. Totals are rows of their own, labelled
// in the first column. Nothing here reads the books: callers pass the report they computed.
//
// File names are built only from the report's own name and ISO dates, so they are safe in a
// Content-Disposition header as they are.

#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::exports {

// money(value) as a plain number with two decimals and no grouping: 1234.56, -8.00, 0.00 (never
// -0.00).
std::string amount(const Decimal& value);

// "{report}-{start}-to-{end}.csv" (profit-loss-2025-04-01-to-2025-04-30.csv).
std::string file_name(std::string_view report, clock::Date start, clock::Date end);
// "{report}-{as_at}.csv" (balance-sheet-2025-04-30.csv).
std::string file_name(std::string_view report, clock::Date as_at);

// Section, Group, Code, Account, Amount: income items, "Total income", expense items (members of
// an expense group carry the group's name), "Total expenses", then "Net profit".
std::string profit_and_loss_csv(const reports::ProfitAndLoss& report);

// Section, Code, Account, Amount: the items under "What you own", "What you owe" and "Owner's
// equity", each followed by its total, then "Total what you owe and equity" and "Difference".
std::string balance_sheet_csv(const reports::BalanceSheet& report);

// Code, Account, Type, Debit, Credit: one row per account, then "Total".
std::string trial_balance_csv(const reports::TrialBalance& report);

// Account code, Account, Date, Entry, Description, Reference, Debit, Credit, Balance: per section
// an "Opening balance" row, its lines, and a "Closing balance" row.
std::string general_ledger_csv(const std::vector<reports::LedgerSection>& sections);

// Month, Money in, Money out, Net: one row per month, then "Total".
std::string cash_movement_csv(const reports::CashMovement& movement);

// Owed, Number, Contact, Date, Due date, Days late, Total, Still owing, Age: the invoices
// ("Owed to you") then the bills ("You owe"), each kind followed by its total row.
std::string outstanding_csv(const reports::AgedInvoicesAndBills& aged);

}  // namespace quorva::exports
