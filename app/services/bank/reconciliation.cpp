/*
 * Compares a remembered bank statement balance with the ledger and puts the outcome into words.
 * The two settings are the only state kept here: saving writes them, and each check reads them
 * back and works everything else out afresh. A check gathers the ledger balance and the lines
 * still to code, derives the difference, then hands the results to the wording, so the text and
 * the figures come from the same values.
 */
#include "services/bank/reconciliation.hpp"

#include <map>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/bank/bank_lines.hpp"
#include "models/books/account.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"

namespace quorva::bank {

using models::SettingKey;
using nlohmann::json;

namespace {

// Blank text and text that is not a number both count as no balance remembered, so a bad setting
// leads to the prompt to enter one, not to a failure.
std::optional<Decimal> stored_balance(db::UnitOfWork& unit) {
  const std::string text = text::trim(settings::get(unit, SettingKey::bank_statement_balance));
  if (text.empty()) return std::nullopt;
  std::optional<Decimal> value = Decimal::from_string(text);
  if (!value) return std::nullopt;
  return money::money(*value);
}

std::optional<clock::Date> stored_date(db::UnitOfWork& unit) {
  return clock::parse_iso_date(text::trim(settings::get(unit, SettingKey::bank_statement_date)));
}

// "2 imported bank lines totalling $20.00 are"
std::string waiting_phrase(long long count, const Decimal& total) {
  return wording::count_of(count, "imported bank line") + " totalling " + money::format_money(total.abs()) + " " +
         wording::agreeing(count, "is", "are");
}

// Null keeps "no balance entered" apart from a real 0.00, which for the difference means
// agreement.
json optional_amount(const std::optional<Decimal>& value) {
  return value ? json(money::amount(*value)) : json(nullptr);
}

}  // namespace

std::string explain(const std::optional<Decimal>& difference, long long awaiting_coding,
                    const Decimal& awaiting_total) {
  if (!difference) return "Enter the balance from your last bank statement to check these books against it.";
  // Agreement can be temporary: lines still to code are not in the ledger, so coding them may open
  // a difference.
  if (difference->is_zero()) {
    if (awaiting_coding > 0) {
      return "Your books and your statement agree right now, but " + waiting_phrase(awaiting_coding, awaiting_total) +
             " still waiting to be coded. Code them, then check again.";
    }
    return "Your books and your bank statement agree.";
  }
  std::string hint;
  if (awaiting_coding > 0) {
    hint = " ";
    hint += waiting_phrase(awaiting_coding, awaiting_total);
    hint += " still waiting to be coded, and those are not in the ledger yet.";
  }
  const std::string size = money::format_money(difference->abs());
  // The difference is statement minus ledger: 120.00 against 100.00 gives 20.00, "higher". Zero
  // has already returned, so what is left below is negative.
  if (difference->sign() > 0) {
    return "Your statement is " + size + " higher than your books: something that came in has not been recorded." +
           hint;
  }
  return "Your statement is " + size + " lower than your books: something that went out has not been recorded." + hint;
}

Reconciliation check_reconciliation(db::UnitOfWork& unit, clock::Date today) {
  Reconciliation check;
  check.statement_balance = stored_balance(unit);
  check.statement_date = stored_date(unit);

  // Inactive accounts are included so that the bank balance is still found if its account is
  // marked inactive.
  const auto balances = ledger::account_balance_map(unit, std::nullopt, check.statement_date.value_or(today),
                                                    /*active_only=*/false);
  const auto bank = balances.find(std::string(models::FixedAccount::bank));
  check.ledger_balance = bank == balances.end() ? money::ZERO : money::money(bank->second.balance);

  // The optional date is passed as it is, without falling back to today as the ledger balance
  // does.
  const models::WaitingLines waiting = models::lines_waiting_to_be_coded(unit, check.statement_date);
  check.awaiting_coding = waiting.count;
  // The total arrives in whole cents: 2000 becomes 20.00.
  check.awaiting_total = money::money(Decimal::scaled(waiting.total_cents, -2));

  // Without a statement balance the difference stays empty and reconciled stays false.
  if (check.statement_balance) {
    check.difference = money::money(*check.statement_balance - check.ledger_balance);
    check.reconciled = check.difference->is_zero();
  }
  check.explanation = explain(check.difference, check.awaiting_coding, check.awaiting_total);
  return check;
}

Reconciliation save_statement_balance(db::UnitOfWork& unit, const Decimal& balance, clock::Date date,
                                      clock::Date today) {
  Decimal rounded = money::money(balance);
  if (rounded.is_zero()) rounded = money::ZERO;  // never "-0.00"
  // Balance and date are written in one call, so a new balance is not left beside an old date. The
  // check below then reads both back.
  settings::set_many(unit, {{std::string(SettingKey::bank_statement_balance), rounded.to_string()},
                            {std::string(SettingKey::bank_statement_date), clock::format_iso(date)}});
  return check_reconciliation(unit, today);
}

// The date must go with the balance: left behind, it would still limit the ledger balance and the
// waiting lines in later checks.
void clear_statement_balance(db::UnitOfWork& unit) {
  settings::set_many(unit, {{std::string(SettingKey::bank_statement_balance), ""},
                            {std::string(SettingKey::bank_statement_date), ""}});
}

json reconciliation_record(const Reconciliation& check) {
  return {{"ledger_balance", money::amount(check.ledger_balance)},
          {"statement_balance", optional_amount(check.statement_balance)},
          {"statement_date", check.statement_date ? json(clock::format_iso(*check.statement_date)) : json(nullptr)},
          {"difference", optional_amount(check.difference)},
          {"reconciled", check.reconciled},
          {"awaiting_coding", check.awaiting_coding},
          {"awaiting_total", money::amount(check.awaiting_total)},
          {"explanation", check.explanation}};
}

}  // namespace quorva::bank
