// The daily totals behind account balances must always equal a sum over the lines themselves, worked
// out in exact decimals, whatever changes the journal: posting, voiding, drafts, and rows edited
// behind the program's back, at amounts whose cents a double does not hold exactly (1.15 is
// 114.999... cents).

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <map>
#include <tuple>

#include "db/connection_pool.hpp"
#include "models/derived/account_totals.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

// Account code -> debits and credits in dollars.
using Sums = std::map<std::string, std::pair<std::string, std::string>>;

std::string dollars(const Decimal& value) { return value.is_zero() ? "0.00" : money::money(value).to_string(); }

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

ledger::LineInput line(std::string code, std::string_view debit, std::string_view credit) {
  ledger::LineInput input;
  input.account_code = std::move(code);
  input.debit = money::to_decimal(debit);
  input.credit = money::to_decimal(credit);
  return input;
}

Sums from_totals(db::UnitOfWork& unit, std::optional<clock::Date> start = {}, std::optional<clock::Date> end = {}) {
  Sums sums;
  for (const auto& row : models::account_cent_sums(unit, start, end)) {
    sums[row.account_code] = {dollars(Decimal::scaled(row.debit_cents, -2)),
                              dollars(Decimal::scaled(row.credit_cents, -2))};
  }
  return sums;
}

// The same figures from the lines themselves: each stored amount read as its double, made an exact
// decimal and rounded to the cent, then added up (no SQL arithmetic on the amounts).
Sums from_lines(db::UnitOfWork& unit, std::string where = "1") {
  SQLite::Statement query(unit.connection(),
                          "SELECT l.account_code, l.debit, l.credit FROM journal_lines l "
                          "JOIN journal_entries e ON e.id = l.journal_entry_id WHERE e.status IS NOT 'DRAFT' AND " +
                              where);
  std::map<std::string, std::pair<Decimal, Decimal>> totals;
  auto amount = [](const SQLite::Column& column) {
    return column.isNull() ? money::ZERO : money::money(money::to_decimal(column.getDouble()));
  };
  while (query.executeStep()) {
    auto& [debits, credits] = totals[query.getColumn(0).getString()];
    debits += amount(query.getColumn(1));
    credits += amount(query.getColumn(2));
  }
  Sums sums;
  for (const auto& [code, pair] : totals) sums[code] = {dollars(pair.first), dollars(pair.second)};
  return sums;
}

class AccountTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }
  long long post(db::UnitOfWork& unit, clock::Date date, std::string_view amount) {
    return ledger::post_entry(unit, date, "Sale", "", models::EntryType::MANUAL,
                              {line("1-1000", amount, "0"), line("4-1000", "0", amount)})
        .id;
  }
  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(AccountTotals, FollowEveryChangeToTheJournal) {
  db::UnitOfWork unit(*pool);
  const long long first = post(unit, day(2026, 4, 2), "115.50");
  const long long second = post(unit, day(2026, 5, 9), "0.10");
  post(unit, day(2026, 6, 1), "99.99");
  for (const char* awkward : {"0.29", "1.15", "4.35", "19.99", "0.57"}) post(unit, day(2026, 5, 20), awkward);
  ledger::void_entry(unit, second, "Entered twice", "owner");

  struct Step {
    const char* what;
    const char* sql;  // a change made behind the program's back; empty for none
  };
  const Step steps[] = {
      {"posted and voided", ""},
      {"a line's amount edited",
       "UPDATE journal_lines SET debit = 200.25 WHERE account_code = '1-1000' AND rowid = "
       "(SELECT MIN(rowid) FROM journal_lines)"},
      {"a line moved to another account",
       "UPDATE journal_lines SET account_code = '4-2000' WHERE account_code = "
       "'4-1000' AND rowid = (SELECT MIN(rowid) FROM journal_lines WHERE "
       "account_code = '4-1000')"},
      {"an entry redated", "UPDATE journal_entries SET date = '2027-01-15' WHERE id = 1"},
      {"an entry turned back into a draft", "UPDATE journal_entries SET status = 'DRAFT' WHERE id = 3"},
      {"the draft posted again", "UPDATE journal_entries SET status = 'POSTED' WHERE id = 3"},
      {"a line deleted", "DELETE FROM journal_lines WHERE rowid = (SELECT MAX(rowid) FROM journal_lines)"},
  };
  for (const Step& step : steps) {
    if (*step.sql) unit.execute(step.sql);
    EXPECT_EQ(from_lines(unit), from_totals(unit)) << step.what;
  }
  EXPECT_EQ(from_lines(unit, "e.date >= '2026-05-01' AND e.date <= '2026-06-30'"),
            from_totals(unit, day(2026, 5, 1), day(2026, 6, 30)));
  (void)first;
}

TEST_F(AccountTotals, AnAccountWhoseLinesWereAllRemovedHasNoRow) {
  db::UnitOfWork unit(*pool);
  post(unit, day(2026, 4, 2), "10");
  unit.execute("DELETE FROM journal_lines WHERE account_code = '4-1000'");
  EXPECT_EQ(0u, from_totals(unit).count("4-1000"));
  EXPECT_EQ(1u, from_totals(unit).count("1-1000"));
}

TEST_F(AccountTotals, BooksFromBeforeTheTotalsAreFilledWhenOpened) {
  {
    db::UnitOfWork unit(*pool);
    post(unit, day(2026, 4, 2), "42.00");
    post(unit, day(2026, 4, 3), "0.01");
    post(unit, day(2026, 4, 4), "1.15");
    unit.execute("DROP TABLE account_daily_totals");
    unit.commit();
  }
  migrations::run_migrations(*pool);
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(from_lines(unit), from_totals(unit));
  EXPECT_EQ(std::make_pair(std::string("43.16"), std::string("0.00")), from_totals(unit).at("1-1000"));
}

}  // namespace
}  // namespace quorva
