// Trial balance: every account's balance at a date, split into debit and credit columns.

#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

// An account without a balance adds to neither column and is left out.
TrialBalance trial_balance(db::UnitOfWork& unit, std::optional<Date> as_at) {
  TrialBalance report;
  report.as_at = as_at;
  report.total_debit = money::ZERO;
  report.total_credit = money::ZERO;
  for (const ledger::AccountBalance& account : ledger::account_balances(unit, std::nullopt, as_at, false)) {
    if (account.balance.is_zero()) continue;
    TrialBalanceRow row{account.code, account.name, account.type, money::ZERO, money::ZERO};
    // Zero is already gone, so the else branch holds negative balances alone: -250.00 becomes
    // 250.00 in the credit column.
    if (account.balance.sign() > 0) {
      row.debit = account.balance;
    } else {
      row.credit = -account.balance;
    }
    report.total_debit += row.debit;
    report.total_credit += row.credit;
    report.rows.push_back(std::move(row));
  }
  // Both totals are rounded before they are compared, so balanced speaks of the same cents the
  // reader sees.
  report.total_debit = money::money(report.total_debit);
  report.total_credit = money::money(report.total_credit);
  report.balanced = report.total_debit == report.total_credit;
  return report;
}

}  // namespace quorva::reports
