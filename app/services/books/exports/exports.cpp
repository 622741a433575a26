// The report CSV files. Every text cell goes through csv::cell; amounts are written here.

#include "services/books/exports/exports.hpp"

#include "core/csv.hpp"
#include "services/books/money/money.hpp"

namespace quorva::exports {

namespace {

using csv::cell;
using csv::row;

// The age column in words: "1-30" would open in a spreadsheet as the 30th of January.
std::string age_words(std::string_view bucket) {
  if (bucket == "current") return "Not yet due";
  if (bucket == "1-30") return "1 to 30 days late";
  if (bucket == "31-60") return "31 to 60 days late";
  return "More than 60 days late";
}

void item_rows(std::string& out, std::string_view section, const std::vector<reports::ReportItem>& items) {
  for (const reports::ReportItem& item : items) {
    out += row({cell(section), cell(item.code), cell(item.name), amount(item.amount)});
  }
}

void aged_rows(std::string& out, std::string_view owed, std::string_view total, const reports::AgedDocuments& aged) {
  for (const reports::AgedRow& document : aged.rows) {
    out += row({cell(owed), cell(document.number), cell(document.contact), clock::format_iso(document.date),
                clock::format_iso(document.due_date), std::to_string(document.days_overdue), amount(document.total),
                amount(document.balance), cell(age_words(document.bucket))});
  }
  out += row({cell(total), "", "", "", "", "", "", amount(aged.total), ""});
}

}  // namespace

std::string amount(const Decimal& value) {
  const Decimal rounded = money::money(value);
  if (rounded.is_zero()) return "0.00";
  return rounded.to_string();
}

std::string file_name(std::string_view report, clock::Date start, clock::Date end) {
  return std::string(report) + "-" + clock::format_iso(start) + "-to-" + clock::format_iso(end) + ".csv";
}

std::string file_name(std::string_view report, clock::Date as_at) {
  return std::string(report) + "-" + clock::format_iso(as_at) + ".csv";
}

std::string profit_and_loss_csv(const reports::ProfitAndLoss& report) {
  std::string out = row({"Section", "Group", "Code", "Account", "Amount"});
  for (const reports::ReportItem& item : report.income_items) {
    out += row({"Income", "", cell(item.code), cell(item.name), amount(item.amount)});
  }
  out += row({"Total income", "", "", "", amount(report.income)});
  for (const reports::ReportItem& item : report.expense_items) {
    out += row({"Expenses", "", cell(item.code), cell(item.name), amount(item.amount)});
  }
  for (const reports::ExpenseGroup& group : report.expense_groups) {
    for (const reports::ReportItem& item : group.items) {
      out += row({"Expenses", cell(group.name), cell(item.code), cell(item.name), amount(item.amount)});
    }
  }
  out += row({"Total expenses", "", "", "", amount(report.expenses)});
  out += row({report.net_profit < Decimal() ? "Net loss" : "Net profit", "", "", "", amount(report.net_profit)});
  return out;
}

std::string balance_sheet_csv(const reports::BalanceSheet& report) {
  std::string out = row({"Section", "Code", "Account", "Amount"});
  item_rows(out, "What you own", report.asset_items);
  out += row({"Total what you own", "", "", amount(report.assets)});
  item_rows(out, "What you owe", report.liability_items);
  out += row({"Total what you owe", "", "", amount(report.liabilities)});
  item_rows(out, "Owner's equity", report.equity_items);
  out += row({"Total equity", "", "", amount(report.total_equity)});
  out += row({"Total what you owe and equity", "", "", amount(report.total_liabilities_and_equity)});
  out += row({"Difference", "", "", amount(report.difference)});
  return out;
}

std::string trial_balance_csv(const reports::TrialBalance& report) {
  std::string out = row({"Code", "Account", "Type", "Debit", "Credit"});
  for (const reports::TrialBalanceRow& account : report.rows) {
    out += row(
        {cell(account.code), cell(account.name), cell(account.type), amount(account.debit), amount(account.credit)});
  }
  out += row({"Total", "", "", amount(report.total_debit), amount(report.total_credit)});
  return out;
}

std::string general_ledger_csv(const std::vector<reports::LedgerSection>& sections) {
  std::string out =
      row({"Account code", "Account", "Date", "Entry", "Description", "Reference", "Debit", "Credit", "Balance"});
  for (const reports::LedgerSection& section : sections) {
    const std::string code = cell(section.code), name = cell(section.name);
    out += row({code, name, "", "", "Opening balance", "", "", "", amount(section.opening)});
    for (const reports::LedgerRow& line : section.rows) {
      out += row({code, name, clock::format_iso(line.date), std::to_string(line.entry_id), cell(line.description),
                  cell(line.reference), amount(line.debit), amount(line.credit), amount(line.balance)});
    }
    out += row({code, name, "", "", "Closing balance", "", "", "", amount(section.closing)});
  }
  return out;
}

std::string cash_movement_csv(const reports::CashMovement& movement) {
  std::string out = row({"Month", "Money in", "Money out", "Net"});
  for (const reports::CashMonth& month : movement.months) {
    out += row({cell(month.label), amount(month.in), amount(month.out), amount(month.in - month.out)});
  }
  out += row({"Total", amount(movement.money_in), amount(movement.money_out), amount(movement.net)});
  return out;
}

std::string outstanding_csv(const reports::AgedInvoicesAndBills& aged) {
  std::string out = row({"Owed", "Number", "Contact", "Date", "Due date", "Days late", "Total", "Still owing", "Age"});
  aged_rows(out, "Owed to you", "Total owed to you", aged.invoices);
  aged_rows(out, "You owe", "Total you owe", aged.bills);
  return out;
}

}  // namespace quorva::exports
