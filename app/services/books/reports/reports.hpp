#pragma once
// The owner's reports: trial balance, profit and loss, balance sheet, general ledger, cash
// movement and aged invoices and bills, plus the date ranges the report screens offer.
//
// Every figure is a sum of ledger lines of entries in the books (posted and voided entries with
// their reversals, never drafts). Balances come from ledger::account_balances, which reads the
// per-account daily totals, so a report costs the same over a month or ten years. Amounts are
// exact decimals rounded to the cent. Nothing here writes; nothing fails on empty books.
//
// Each function takes the caller's open unit of work. The `*_record` functions give the
// template/JSON shape, whose keys other screens read by name.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::reports {

using clock::Date;

// A first and last day, both included.
struct DateRange {
  Date start;
  Date end;
};

// ---- Trial balance ---------------------------------------------------------------------

struct TrialBalanceRow {
  std::string code;
  std::string name;
  std::string type;  // ASSET, LIABILITY, ...
  Decimal debit;
  Decimal credit;
};

struct TrialBalance {
  std::vector<TrialBalanceRow> rows;  // code order, zero balances skipped
  Decimal total_debit;
  Decimal total_credit;
  bool balanced = true;
  std::optional<Date> as_at;  // nothing: every line
};

// Balances at `as_at` (every line when nothing): positive to the debit column, negative (sign
// turned) to the credit column; the totals are the column sums.
TrialBalance trial_balance(db::UnitOfWork& unit, std::optional<Date> as_at = std::nullopt);

// ---- Profit and loss -------------------------------------------------------------------

struct ReportItem {
  std::string code;
  std::string name;
  Decimal amount;
};

struct ExpenseGroup {
  std::string name;
  Decimal amount;
  std::vector<ReportItem> items;  // name order
};

struct ProfitAndLoss {
  std::vector<ReportItem> income_items;      // REVENUE movement, sign turned, code order
  std::vector<ReportItem> expense_items;     // all of them (12 or fewer) or the 10 largest
  std::vector<ExpenseGroup> expense_groups;  // the rest, grouped, name order (empty for 12 or fewer)
  Decimal income;
  Decimal expenses;  // every expense item, grouped or not
  Decimal net_profit;
  Date start_date;
  Date end_date;
};

// Income and expenses moved within [start, end], both ends included.
ProfitAndLoss profit_and_loss(db::UnitOfWork& unit, Date start, Date end);

// ---- Balance sheet ---------------------------------------------------------------------

struct BalanceSheet {
  std::vector<ReportItem> asset_items;      // "GST refund due" first when GST is owed back
  std::vector<ReportItem> liability_items;  // "GST to pay" first when GST is owed
  std::vector<ReportItem> equity_items;     // ends with "Profit for the year to date" (code "—")
  Decimal assets;
  Decimal liabilities;
  Decimal equity;      // without the profit
  Decimal net_profit;  // all income minus all expenses up to as_at
  Decimal total_equity;
  Decimal total_liabilities_and_equity;
  Decimal difference;  // zero for books that balance
  Date as_at;
};

// What the business owns and owes at the end of `as_at`, GST shown net.
BalanceSheet balance_sheet(db::UnitOfWork& unit, Date as_at);

// ---- General ledger --------------------------------------------------------------------

struct LedgerRow {
  long long entry_id = 0;
  Date date;
  std::string description;
  std::string reference;
  Decimal debit;
  Decimal credit;
  Decimal balance;  // running, from the opening balance
};

struct LedgerSection {
  std::string code;
  std::string name;  // the code itself when the account no longer exists
  std::vector<LedgerRow> rows;
  Decimal opening;
  Decimal closing;
  long long line_count = 0;  // lines in the range: more than `rows` holds when rows were limited
};

// Lines dated within [start, end] per account (only `account_code` when given and non-empty),
// sections in code order. With no lines in the range: one empty section per account with a
// non-zero opening balance. With `rows_per_section`, each section holds at most that many of its
// first lines (the closing balance is still that of all of them), so a screen of a busy year
// stays readable and quick.
std::vector<LedgerSection> general_ledger(db::UnitOfWork& unit, Date start, Date end,
                                          std::optional<std::string> account_code = std::nullopt,
                                          std::optional<long long> rows_per_section = std::nullopt);

// ---- Cash movement ---------------------------------------------------------------------

struct CashMonth {
  std::string label;  // Apr 2026
  Decimal in;
  Decimal out;
};

struct CashMovement {
  Decimal money_in;
  Decimal money_out;
  Decimal net;
  std::vector<CashMonth> months;  // calendar months with lines, in date order
};

// Lines on the bank account 1-1000 dated within [start, end].
CashMovement cash_movement(db::UnitOfWork& unit, Date start, Date end);

// ---- Aged documents --------------------------------------------------------------------

struct AgedRow {
  long long id = 0;
  std::string number;
  std::string contact;  // empty without a contact
  Date date;
  Date due_date;
  Decimal total;
  Decimal balance;             // outstanding at as_at
  long long days_overdue = 0;  // never below 0
  std::string bucket;          // "current", "1-30", "31-60", "60+"
};

struct AgedBuckets {
  Decimal current;
  Decimal days_1_30;
  Decimal days_31_60;
  Decimal days_60_plus;
};

struct AgedDocuments {
  std::vector<AgedRow> rows;  // by due date (the first `keep_rows` when limited)
  long long outstanding = 0;  // documents outstanding, rows kept or not
  AgedBuckets buckets;
  Decimal total;  // the sum of the buckets
  Date as_at;
};

// Invoices (money owed to the business) or bills (money it owes) outstanding at the end of
// `as_at` (today when nothing), paid amounts read from the ledger as at that date.
// With `keep_rows`, the buckets and total still cover every document but only the first rows
// are kept (the overview shows the few most overdue of what can be tens of thousands).
AgedDocuments aged_documents(db::UnitOfWork& unit, models::DocumentKind kind = models::DocumentKind::INVOICE,
                             std::optional<Date> as_at = std::nullopt,
                             std::optional<std::size_t> keep_rows = std::nullopt);

struct AgedInvoicesAndBills {
  AgedDocuments invoices;  // owed to the business
  AgedDocuments bills;     // owed by it
};

// aged_documents of both kinds at `as_at`. The bills are read beside the invoices, on a connection
// of their own, unless the unit holds writes of its own that another connection could not see.
AgedInvoicesAndBills aged_invoices_and_bills(db::UnitOfWork& unit, Date as_at,
                                             std::optional<std::size_t> keep_rows = std::nullopt);

// ---- Periods ---------------------------------------------------------------------------

// "01 Apr 2026 to 30 Apr 2026".
std::string period_label(Date start, Date end);

// The first of today's month, and today.
DateRange default_period(Date today);

// The financial year containing `today` with the balance date end_month/end_day (month clamped
// to 1..12, day to the month's length in each year).
DateRange tax_year_bounds(Date today, int end_month = 3, int end_day = 31);

// tax_year_bounds, its end capped at today.
DateRange tax_year_period(Date today, int end_month = 3, int end_day = 31);

// tax_year_period with the balance date of the settings (fallbacks 31 March). The dashboard and
// the other readers use this so they agree with the reports.
DateRange configured_tax_year(db::UnitOfWork& unit, Date today);

// A period preset of the report screens.
struct Preset {
  std::string key;    // "this-month"
  std::string label;  // "This month"
};

// "this-month", "last-month", "this-quarter", "this-year", "last-year", in that order.
const std::vector<Preset>& period_presets();

// The range a report screen shows: `start` and `end` when both are non-empty (each falling back
// to the first of this month / today when unreadable), else the preset's range (an unknown
// preset is "this-month"). The financial year comes from the settings of the books.
DateRange report_range(db::UnitOfWork& unit, std::string_view preset, std::string_view start, std::string_view end,
                       Date today);

// The same with the balance date given, for callers without books.
DateRange preset_range(std::string_view preset, Date today, int end_month = 3, int end_day = 31);

// ---- Records for templates and JSON --------------------------------------------------

// Dates as ISO text, amounts as numbers rounded to the cent (their keys as named above;
// aged buckets keyed "current", "1-30", "31-60", "60+").
nlohmann::json trial_balance_record(const TrialBalance& report);
nlohmann::json profit_and_loss_record(const ProfitAndLoss& report);
nlohmann::json balance_sheet_record(const BalanceSheet& report);
nlohmann::json general_ledger_record(const std::vector<LedgerSection>& sections);
nlohmann::json cash_movement_record(const CashMovement& movement);
nlohmann::json aged_documents_record(const AgedDocuments& report);
nlohmann::json presets_record();

}  // namespace quorva::reports

// The rest of the module's public interface.
#include "services/books/reports/documents.hpp"
