#include "services/books/reports/documents.hpp"

#include <array>

#include "services/books/money/money.hpp"
#include "services/pdf/pdf.hpp"

namespace quorva::reports {

namespace {

using pdf::RowStyle;

std::string item_rows(const std::vector<ReportItem>& items, std::string_view when_empty) {
  if (items.empty()) return pdf::muted_row(when_empty);
  std::string rows;
  for (const ReportItem& item : items) rows += pdf::amount_row(item.name, item.amount, RowStyle::plain, true);
  return rows;
}

std::string section(std::string_view heading, const std::string& rows) {
  return "<h2>" + pdf::escape(heading) + "</h2>\n<table>\n" + rows + "</table>\n";
}

// Comma thousands separators and two decimals, no currency sign.
std::string plain_amount(const Decimal& value) { return money::format_money(value, ""); }

}  // namespace

std::string profit_loss_body(const ProfitAndLoss& report) {
  std::string body = section("Income", item_rows(report.income_items, "No income recorded in this period") +
                                           pdf::amount_row("Total income", report.income, RowStyle::sub));
  std::string expenses = item_rows(report.expense_items, "No expenses recorded in this period");
  for (const ExpenseGroup& group : report.expense_groups) {
    expenses += pdf::amount_row(group.name, group.amount, RowStyle::sub);
  }
  expenses += pdf::amount_row("Total expenses", report.expenses, RowStyle::sub);
  body += section("Expenses", expenses);
  body += section("Result", pdf::amount_row("Net profit", report.net_profit, RowStyle::total));
  return body;
}

std::string balance_sheet_body(const BalanceSheet& report) {
  std::string body;
  body += section("What you own", item_rows(report.asset_items, "Nothing recorded") +
                                      pdf::amount_row("Total", report.assets, RowStyle::sub));
  body += section("What you owe", item_rows(report.liability_items, "Nothing recorded") +
                                      pdf::amount_row("Total", report.liabilities, RowStyle::sub));
  body += section("Owner's equity", item_rows(report.equity_items, "Nothing recorded") +
                                        pdf::amount_row("Total", report.total_equity, RowStyle::sub));
  body += "<div class=\"notice\">" +
          pdf::escape("What you own (" + pdf::document_money(report.assets) +
                      ") should equal what you owe plus your equity (" +
                      pdf::document_money(report.total_liabilities_and_equity) +
                      "). Difference: " + pdf::document_money(report.difference) + ".") +
          "</div>\n";
  return body;
}

std::string trial_balance_body(const TrialBalance& report) {
  std::string body = "<table>\n<tr><th>Account</th><th class=\"num\">Debit</th><th class=\"num\">Credit</th></tr>\n";
  for (const TrialBalanceRow& row : report.rows) {
    body += "<tr><td>" + pdf::escape(row.code + " " + row.name) + "</td><td class=\"num\">" + plain_amount(row.debit) +
            "</td><td class=\"num\">" + plain_amount(row.credit) + "</td></tr>\n";
  }
  body += "<tr class=\"total\"><td>Total</td><td class=\"num\">" + plain_amount(report.total_debit) +
          "</td><td class=\"num\">" + plain_amount(report.total_credit) + "</td></tr>\n</table>\n";
  return body;
}

std::string as_at_subtitle(Date date) {
  static constexpr std::array<const char*, 12> months = {"January",   "February", "March",    "April",
                                                         "May",       "June",     "July",     "August",
                                                         "September", "October",  "November", "December"};
  char day[4];
  std::snprintf(day, sizeof day, "%02u", static_cast<unsigned>(date.day()));
  return std::string("As at ") + day + " " + months[static_cast<unsigned>(date.month()) - 1] + " " +
         std::to_string(static_cast<int>(date.year()));
}

}  // namespace quorva::reports
