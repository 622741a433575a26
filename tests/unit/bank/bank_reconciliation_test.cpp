// The words of the statement check, and the statement balance as it is remembered.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/bank/reconciliation.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

// A null pointer stands for no statement balance, which explain must tell apart from a difference
// of 0.00.
std::optional<Decimal> amount(const char* text) {
  if (text == nullptr) return std::nullopt;
  return money::to_decimal(text);
}

TEST(StatementCheckWords, EveryCaseReadsAsASentence) {
  struct Case {
    const char* difference;  // nullptr: no statement balance
    long long waiting;
    const char* waiting_total;
    std::string words;
  };
  // The sign of the difference picks higher or lower and what was missed, and the amounts are
  // printed without it: -20 reads as $20.00 lower. A minus zero counts as agreement. With no
  // statement balance the three waiting lines go unmentioned. One waiting line takes "line" and
  // "is", two take "lines" and "are".
  const std::vector<Case> cases = {
      {nullptr, 3, "-20", "Enter the balance from your last bank statement to check these books against it."},
      {"0.00", 0, "0", "Your books and your bank statement agree."},
      {"-0.00", 0, "0", "Your books and your bank statement agree."},
      {"0.00", 2, "-20.00",
       "Your books and your statement agree right now, but 2 imported bank lines totalling $20.00 are still waiting to "
       "be coded. Code them, then check again."},
      {"0.00", 1, "1234.5",
       "Your books and your statement agree right now, but 1 imported bank line totalling $1,234.50 is still waiting "
       "to be coded. Code them, then check again."},
      {"20", 0, "0", "Your statement is $20.00 higher than your books: something that came in has not been recorded."},
      {"-1234567.8", 0, "0",
       "Your statement is $1,234,567.80 lower than your books: something that went out has not been recorded."},
      {"-20", 2, "-20",
       "Your statement is $20.00 lower than your books: something that went out has not been recorded. 2 imported "
       "bank lines totalling $20.00 are still waiting to be coded, and those are not in the ledger yet."},
      {"0.01", 1, "0.01",
       "Your statement is $0.01 higher than your books: something that came in has not been recorded. 1 imported "
       "bank line totalling $0.01 is still waiting to be coded, and those are not in the ledger yet."},
  };
  for (const Case& item : cases) {
    // The failure label falls back to a word because difference may be null.
    EXPECT_EQ(item.words, bank::explain(amount(item.difference), item.waiting, money::to_decimal(item.waiting_total)))
        << (item.difference ? item.difference : "none");
  }
}

TEST(StatementBalance, IsRememberedToTheCentAndNeverAsMinusZero) {
  testing::TempFolder folder;
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  migrations::run_migrations(pool);
  db::UnitOfWork unit(pool);
  // A fixed day after the statement date, so the result does not depend on when the test runs.
  const clock::Date today = *clock::parse_iso_date("2026-06-30");
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Halves round away from zero: 1234.565 becomes 1234.57 and -20.005 becomes -20.01, where
  // rounding halves to even would give 1234.56 and -20.00. The amount -0.001 rounds to zero and
  // must lose its sign. Each pass saves over the one before in the same unit.
  for (const Case& item : std::vector<Case>{{"1234.565", "1234.57"}, {"-0.001", "0.00"}, {"-20.005", "-20.01"}}) {
    const bank::Reconciliation check =
        bank::save_statement_balance(unit, money::to_decimal(item.typed), *clock::parse_iso_date("2026-05-31"), today);
    EXPECT_EQ(item.stored, settings::get(unit, "bank_statement_balance")) << item.typed;
    EXPECT_EQ("2026-05-31", settings::get(unit, "bank_statement_date"));
    // The returned check must carry the rounded amount, not the one typed.
    EXPECT_EQ(money::to_decimal(item.stored), *check.statement_balance);
  }
  bank::clear_statement_balance(unit);
  // Without a balance there is nothing to compare, so the difference is empty and reconciled is
  // false: having no statement is not the same as agreeing with it.
  const bank::Reconciliation cleared = bank::check_reconciliation(unit, today);
  EXPECT_FALSE(cleared.statement_balance.has_value());
  EXPECT_FALSE(cleared.statement_date.has_value());
  EXPECT_FALSE(cleared.difference.has_value());
  EXPECT_FALSE(cleared.reconciled);
}

}  // namespace
}  // namespace quorva
