#pragma once
// Checking the books against a bank statement: the closing balance the user reads off the
// statement is compared with the ledger's balance of 1-1000 on that date, and any difference is
// explained in words. The statement balance is only remembered as a convenience (two settings);
// nothing in the accounts depends on it, and a difference is never "fixed" with an entry.
//
// No HTTP here: the route reads the typed balance (web::form_number) and the date.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::bank {

struct Reconciliation {
  Decimal ledger_balance;                    // 1-1000, debit minus credit, up to the statement date (else today)
  std::optional<Decimal> statement_balance;  // nothing when none is remembered
  std::optional<clock::Date> statement_date;
  std::optional<Decimal> difference;  // statement minus ledger; nothing without a statement balance
  bool reconciled = false;            // the difference is exactly zero
  long long awaiting_coding = 0;      // lines still to code, up to the statement date when there is one
  Decimal awaiting_total;             // their amounts summed
  std::string explanation;
};

// The words for a check ("Your statement is $20.00 higher than your books: ..."). Amounts are
// written with the dollar sign, thousands separators, two decimals and no sign.
std::string explain(const std::optional<Decimal>& difference, long long awaiting_coding, const Decimal& awaiting_total);

// The check as it stands: the remembered statement balance and date against the ledger.
// `today` bounds the ledger when no statement date is remembered.
Reconciliation check_reconciliation(db::UnitOfWork& unit, clock::Date today);

// Remembers the balance (rounded to the cent, two decimals) and its date, in one commit, and
// returns the check that follows.
Reconciliation save_statement_balance(db::UnitOfWork& unit, const Decimal& balance, clock::Date date,
                                      clock::Date today);

// Forgets the statement balance and date; commits.
void clear_statement_balance(db::UnitOfWork& unit);

// The check as the template sees it: ledger_balance, statement_balance, statement_date (ISO),
// difference (numbers, or null), reconciled, awaiting_coding, awaiting_total, explanation.
nlohmann::json reconciliation_record(const Reconciliation& check);

}  // namespace quorva::bank
