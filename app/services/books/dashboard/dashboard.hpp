#pragma once
// What the overview page shows besides the health checks: the setup checklist, the key
// figures, six months of income and expenses, and the latest documents. Everything is read
// through the report functions so the overview agrees with the reports.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::dashboard {

// Whether the overview shows itself before the health checks, which then come from
// /dashboard/health: on books this large verifying every entry and the audit trail takes longer
// than a page should. The checks still run on every visit.
bool health_checks_after_the_page(db::UnitOfWork& unit);

// ---- Setup checklist -------------------------------------------------------------------

struct ChecklistItem {
  std::string key;
  std::string label;
  std::string detail;
  bool done = false;
  std::string href;
};

struct Checklist {
  std::vector<ChecklistItem> items;  // profile, tax, contacts, first_entry
  bool complete = false;
  int remaining = 0;
  int percent = 0;  // done of 4, as a whole percentage
};

// The four first steps of a new business and which of them are done.
Checklist setup_checklist(db::UnitOfWork& unit);
nlohmann::json checklist_record(const Checklist& checklist);

// ---- Key figures -----------------------------------------------------------------------

struct SummaryNumbers {
  clock::Date today;
  Decimal bank_balance;                                // 1-1000 up to today
  Decimal receivable;                                  // aged invoices today
  Decimal payable;                                     // aged bills today
  Decimal month_income, month_expenses, month_profit;  // the first of this month to today
  Decimal year_income, year_expenses, year_profit;     // the financial year to date
  Decimal net_assets;                                  // assets less liabilities today
  bool gst_registered = false;
};

// The key figures for `today`.
SummaryNumbers summary_numbers(db::UnitOfWork& unit, clock::Date today);
// The same, with what is owed each way today already worked out (the overview shows the aged
// documents too, and working them out is the dearest part on large books).
SummaryNumbers summary_numbers(db::UnitOfWork& unit, clock::Date today, const Decimal& receivable,
                               const Decimal& payable);
SummaryNumbers summary_numbers(db::UnitOfWork& unit);

// Amounts as numbers rounded to the cent, the date as ISO text (for templates).
nlohmann::json summary_record(const SummaryNumbers& numbers);
// Every figure as text: amounts as plain decimals with two places, the date as ISO text,
// gst_registered as "true" or "false" (for /api/summary).
nlohmann::json summary_text_record(const SummaryNumbers& numbers);

// ---- Six months of income and expenses ---------------------------------------------------

struct ChartBar {
  std::string label;   // "Apr"
  Decimal income;      // REVENUE movement in the month, sign turned
  Decimal expenses;    // EXPENSE movement in the month
  Decimal income_pct;  // of the peak, one decimal place
  Decimal expense_pct;
};

struct MonthChart {
  std::vector<ChartBar> bars;  // six calendar months ending with today's, oldest first
  Decimal peak;                // the largest of the twelve values, at least 1
};

MonthChart income_expense_chart(db::UnitOfWork& unit, clock::Date today);
// {bars: [{label, income, expenses, income_pct, expense_pct}], peak, labels}.
nlohmann::json chart_record(const MonthChart& chart);

// ---- Latest documents --------------------------------------------------------------------

// The six invoices and bills with the highest ids, newest first: kind ("Bill" or "Invoice"),
// href, title (number · contact), amount, date, status (label) and status_tone (positive,
// muted, negative or info).
nlohmann::json recent_documents(db::UnitOfWork& unit, clock::Date today);

}  // namespace quorva::dashboard
