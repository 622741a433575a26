// Profit and loss: income and expenses moved within a range; long expense lists are grouped.

#include <algorithm>
#include <map>

#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

// Lists of this many expense items or fewer are shown whole.
constexpr std::size_t whole_list_limit = 12;
// Longer lists keep this many of the largest and group the rest.
constexpr std::size_t largest_kept = 10;

std::string expense_group_of(const std::string& code) {
  if (code.starts_with("5-")) return "Cost of sales";
  if (code.starts_with("6-6")) return "Motor vehicle & travel";
  if (code.starts_with("6-7")) return "Phone & internet";
  if (code.starts_with("6-3")) return "Office & software";
  return "Other expenses";
}

// Keeps the ten largest items (ties in code order) and moves the rest into named groups.
void group_expenses(ProfitAndLoss& report) {
  if (report.expense_items.size() <= whole_list_limit) return;
  std::vector<ReportItem> sorted = report.expense_items;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ReportItem& a, const ReportItem& b) { return a.amount > b.amount; });
  std::map<std::string, ExpenseGroup> groups;
  for (std::size_t index = largest_kept; index < sorted.size(); ++index) {
    ExpenseGroup& group = groups[expense_group_of(sorted[index].code)];
    group.amount += sorted[index].amount;
    group.items.push_back(sorted[index]);
  }
  sorted.resize(largest_kept);
  report.expense_items = std::move(sorted);
  for (auto& [name, group] : groups) {
    group.name = name;
    group.amount = money::money(group.amount);
    std::stable_sort(group.items.begin(), group.items.end(),
                     [](const ReportItem& a, const ReportItem& b) { return a.name < b.name; });
    report.expense_groups.push_back(std::move(group));
  }
}

}  // namespace

ProfitAndLoss profit_and_loss(db::UnitOfWork& unit, Date start, Date end) {
  ProfitAndLoss report;
  report.start_date = start;
  report.end_date = end;
  report.income = money::ZERO;
  report.expenses = money::ZERO;
  for (const ledger::AccountBalance& account : ledger::account_balances(unit, start, end, false)) {
    if (account.balance.is_zero()) continue;
    if (account.type == "REVENUE") {
      report.income_items.push_back({account.code, account.name, -account.balance});
      report.income += -account.balance;
    } else if (account.type == "EXPENSE") {
      report.expense_items.push_back({account.code, account.name, account.balance});
      report.expenses += account.balance;
    }
  }
  report.income = money::money(report.income);
  report.expenses = money::money(report.expenses);
  report.net_profit = money::money(report.income - report.expenses);
  group_expenses(report);
  return report;
}

}  // namespace quorva::reports
