#pragma once
// Daily totals per account: the table `account_daily_totals`, kept by triggers on the journal
// tables, so balances over any period add up a few thousand rows instead of every line.
// It is derived data: rebuilt from the lines whenever it or its triggers are created, never audit evidence
// (the chain and the audit work read the lines themselves).

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

db::TableDefinition account_daily_totals_table();

// Creates the triggers that keep the totals in step with every insert, update and delete of a
// line, and every change of an entry's date or draft status, inside the same transaction, unless
// they are stored exactly as this version writes them. Returns true when it (re)created them: the
// totals then need rebuilding (see trigger_sql::install_triggers).
bool create_account_total_triggers(db::UnitOfWork& unit);

// Fills the totals from the lines (for books that had lines before the table existed, or whose
// triggers were not this version's).
void rebuild_account_daily_totals(db::UnitOfWork& unit);

// Whole cents debited and credited per account over the entries in the record (drafts left out),
// limited to entries dated on or after `start` and on or before `end` when given. Accounts with
// no line in that span are absent.
struct AccountCentSums {
  std::string account_code;
  long long debit_cents = 0;
  long long credit_cents = 0;
  long long line_count = 0;
};
std::vector<AccountCentSums> account_cent_sums(db::UnitOfWork& unit, std::optional<clock::Date> start,
                                               std::optional<clock::Date> end);

}  // namespace quorva::models
