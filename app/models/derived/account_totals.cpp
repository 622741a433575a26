#include "models/derived/account_totals.hpp"

#include <SQLiteCpp/Statement.h>

#include "models/derived/trigger_sql.hpp"

namespace quorva::models {

namespace {

using trigger_sql::cents;
using trigger_sql::trigger;

constexpr const char* add_on_conflict =
    " ON CONFLICT (account_code, date) DO UPDATE SET debit_cents = debit_cents + excluded.debit_cents, "
    "credit_cents = credit_cents + excluded.credit_cents, line_count = line_count + excluded.line_count";

// Adds one line's cents (sign +1) or takes them away (sign -1), when its entry is in the record.
std::string apply_line(const std::string& row, const std::string& sign) {
  return "INSERT INTO account_daily_totals (account_code, date, debit_cents, credit_cents, line_count) SELECT " + row +
         ".account_code, e.date, " + sign + " * " + cents(row + ".debit") + ", " + sign + " * " +
         cents(row + ".credit") + ", " + sign + " FROM journal_entries e WHERE e.id = " + row +
         ".journal_entry_id AND e.status IS NOT 'DRAFT'" + add_on_conflict + ";";
}

// Adds (+1) or takes away (-1) every line of an entry, under the entry's old or new date and status.
std::string apply_entry(const std::string& row, const std::string& sign) {
  return "INSERT INTO account_daily_totals (account_code, date, debit_cents, credit_cents, line_count) "
         "SELECT l.account_code, " +
         row + ".date, " + sign + " * SUM(" + cents("l.debit") + "), " + sign + " * SUM(" + cents("l.credit") + "), " +
         sign + " * COUNT(*) FROM journal_lines l WHERE l.journal_entry_id = " + row + ".id AND " + row +
         ".status IS NOT 'DRAFT' GROUP BY l.account_code" + add_on_conflict + ";";
}

std::vector<trigger_sql::Trigger> account_total_triggers() {
  return {
      trigger("account_totals_line_insert", "AFTER INSERT ON journal_lines", apply_line("NEW", "1")),
      trigger("account_totals_line_delete", "AFTER DELETE ON journal_lines", apply_line("OLD", "-1")),
      trigger("account_totals_line_update",
              "AFTER UPDATE OF journal_entry_id, account_code, debit, credit ON journal_lines",
              apply_line("OLD", "-1") + apply_line("NEW", "1")),
      trigger("account_totals_entry_update",
              "AFTER UPDATE OF date, status ON journal_entries WHEN OLD.date IS NOT NEW.date OR "
              "(OLD.status IS 'DRAFT') IS NOT (NEW.status IS 'DRAFT')",
              apply_entry("OLD", "-1") + apply_entry("NEW", "1")),
  };
}

}  // namespace

db::TableDefinition account_daily_totals_table() {
  return {"account_daily_totals",
          "CREATE TABLE IF NOT EXISTS account_daily_totals ("
          "account_code VARCHAR(10) NOT NULL, "
          "date DATE NOT NULL, "
          "debit_cents INTEGER NOT NULL DEFAULT 0, "
          "credit_cents INTEGER NOT NULL DEFAULT 0, "
          "line_count INTEGER NOT NULL DEFAULT 0, "
          "PRIMARY KEY (account_code, date)) WITHOUT ROWID",
          {"CREATE INDEX IF NOT EXISTS ix_account_daily_totals_date ON account_daily_totals (date)"}};
}

bool create_account_total_triggers(db::UnitOfWork& unit) {
  return trigger_sql::install_triggers(unit, account_total_triggers());
}

void rebuild_account_daily_totals(db::UnitOfWork& unit) {
  unit.execute("DELETE FROM account_daily_totals");
  unit.execute(std::string("INSERT INTO account_daily_totals (account_code, date, debit_cents, credit_cents, "
                           "line_count) SELECT l.account_code, e.date, SUM(") +
               cents("l.debit") + "), SUM(" + cents("l.credit") +
               "), COUNT(*) FROM journal_lines l JOIN journal_entries e ON e.id = l.journal_entry_id "
               "WHERE e.status IS NOT 'DRAFT' GROUP BY 1, 2");
}

std::vector<AccountCentSums> account_cent_sums(db::UnitOfWork& unit, std::optional<clock::Date> start,
                                               std::optional<clock::Date> end) {
  std::string sql =
      "SELECT account_code, SUM(debit_cents), SUM(credit_cents), SUM(line_count) FROM account_daily_totals WHERE 1";
  if (start) sql += " AND date >= ?";
  if (end) sql += " AND date <= ?";
  sql += " GROUP BY 1 HAVING SUM(line_count) > 0 ORDER BY 1";
  SQLite::Statement query(unit.connection(), sql);
  int index = 1;
  if (start) query.bind(index++, clock::format_iso(*start));
  if (end) query.bind(index++, clock::format_iso(*end));
  std::vector<AccountCentSums> sums;
  while (query.executeStep()) {
    sums.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
                    query.getColumn(3).getInt64()});
  }
  return sums;
}

}  // namespace quorva::models
