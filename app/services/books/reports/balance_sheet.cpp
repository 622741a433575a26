// Balance sheet: what the business owns and owes at a date, GST shown net, profit to date in equity.

#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

constexpr const char* gst_collected_code = "2-2000";
constexpr const char* gst_paid_code = "2-2100";

bool is_gst_control(const std::string& code) { return code == gst_collected_code || code == gst_paid_code; }

}  // namespace

BalanceSheet balance_sheet(db::UnitOfWork& unit, Date as_at) {
  BalanceSheet report;
  report.as_at = as_at;
  Decimal assets = money::ZERO, liabilities = money::ZERO, equity = money::ZERO;
  Decimal gst_balance = money::ZERO, income = money::ZERO, expenses = money::ZERO;
  for (const ledger::AccountBalance& account : ledger::account_balances(unit, std::nullopt, as_at, false)) {
    const Decimal& balance = account.balance;
    if (account.type == "ASSET") {
      assets += balance;
      if (!balance.is_zero()) report.asset_items.push_back({account.code, account.name, balance});
    } else if (account.type == "LIABILITY" && is_gst_control(account.code)) {
      gst_balance += balance;
    } else if (account.type == "LIABILITY") {
      liabilities += -balance;
      if (!balance.is_zero()) report.liability_items.push_back({account.code, account.name, -balance});
    } else if (account.type == "EQUITY") {
      equity += -balance;
      if (!balance.is_zero()) report.equity_items.push_back({account.code, account.name, -balance});
    } else if (account.type == "REVENUE") {
      income += -balance;
    } else if (account.type == "EXPENSE") {
      expenses += balance;
    }
  }

  // GST is one net figure: owed to Inland Revenue, or owed back by it.
  const Decimal gst_owed = money::money(-gst_balance);
  if (gst_owed.sign() > 0) {
    liabilities += gst_owed;
    report.liability_items.insert(report.liability_items.begin(), {"GST", "GST to pay", gst_owed});
  } else if (gst_owed.sign() < 0) {
    assets += gst_owed.abs();
    report.asset_items.insert(report.asset_items.begin(), {"GST", "GST refund due", gst_owed.abs()});
  }

  // No entry ever closes a year into retained earnings, so the profit runs from the first entry.
  report.net_profit = money::money(income - expenses);
  report.equity_items.push_back({"—", "Profit for the year to date", report.net_profit});

  report.assets = money::money(assets);
  report.liabilities = money::money(liabilities);
  report.equity = money::money(equity);
  report.total_equity = money::money(report.equity + report.net_profit);
  report.total_liabilities_and_equity = money::money(report.liabilities + report.total_equity);
  report.difference = money::money(report.assets - report.total_liabilities_and_equity);
  return report;
}

}  // namespace quorva::reports
