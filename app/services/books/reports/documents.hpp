#pragma once
// The bodies of the report PDFs (profit and loss, balance sheet, trial balance), placed by
// pdf::report_html between the letterhead and the footer. Every text is escaped here.

#include <string>

#include "services/books/reports/reports.hpp"

namespace quorva::reports {

// Income, expenses (with any expense groups) and the net profit, as tables under h2 headings.
std::string profit_loss_body(const ProfitAndLoss& report);

// What you own, what you owe, owner's equity, and a notice with the difference.
std::string balance_sheet_body(const BalanceSheet& report);

// One table: Account, Debit, Credit per row, then the totals.
std::string trial_balance_body(const TrialBalance& report);

// "As at 31 March 2026".
std::string as_at_subtitle(Date date);

}  // namespace quorva::reports
