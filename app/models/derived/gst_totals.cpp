#include "models/derived/gst_totals.hpp"

#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

#include "models/books/account.hpp"
#include "models/derived/trigger_sql.hpp"

namespace quorva::models {

namespace {

using trigger_sql::cents;
using trigger_sql::quoted;
using trigger_sql::trigger;

// The two GST accounts, and those two with the bank, as SQL lists (fixed codes, never input).
const std::string gst_accounts =
    "(" + quoted(FixedAccount::gst_collected) + ", " + quoted(FixedAccount::gst_paid) + ")";
const std::string bank_and_gst_accounts = "(" + quoted(FixedAccount::bank) + ", " +
                                          quoted(FixedAccount::gst_collected) + ", " + quoted(FixedAccount::gst_paid) +
                                          ")";

// Which side a line is on: the return treats asset lines with a debit apart from those with a credit.
std::string side_of(const std::string& line) {
  return "CASE WHEN " + cents(line + ".debit") + " > 0 THEN 1 WHEN " + cents(line + ".credit") +
         " > 0 THEN -1 ELSE 0 END";
}

constexpr const char* totals_columns =
    "INSERT INTO gst_daily_totals (date, entry_type, account_code, tax_code, side, debit_cents, credit_cents, "
    "line_count) ";
constexpr const char* add_to_totals =
    " ON CONFLICT (date, entry_type, account_code, tax_code, side) DO UPDATE SET "
    "debit_cents = debit_cents + excluded.debit_cents, credit_cents = credit_cents + excluded.credit_cents, "
    "line_count = line_count + excluded.line_count;";
constexpr const char* entries_columns = "INSERT INTO gst_daily_entries (date, entry_type, entries) ";
constexpr const char* add_to_entries =
    " ON CONFLICT (date, entry_type) DO UPDATE SET entries = entries + excluded.entries;";

// Adds one line (sign "1") or takes it away ("-1") when its entry is in the record.
std::string line_totals(const std::string& line, const std::string& sign) {
  return totals_columns +
         ("SELECT e.date, e.entry_type, " + line + ".account_code, COALESCE(" + line + ".tax_code, ''), " +
          side_of(line) + ", " + sign + " * " + cents(line + ".debit") + ", " + sign + " * " + cents(line + ".credit") +
          ", " + sign + " FROM journal_entries e WHERE e.id = " + line +
          ".journal_entry_id AND e.status IS NOT 'DRAFT'") +
         add_to_totals;
}

// Counts the line's entry in ("1") or out ("-1") when `condition` holds and the entry is in the record.
std::string line_entry_count(const std::string& line, const std::string& sign, const std::string& condition) {
  return entries_columns +
         ("SELECT e.date, e.entry_type, " + sign + " FROM journal_entries e WHERE e.id = " + line +
          ".journal_entry_id AND e.status IS NOT 'DRAFT' AND " + condition) +
         add_to_entries;
}

// No line of `entry_id` other than `line_id` (the line just added: the entry's first).
std::string only_line(const std::string& entry_id, const std::string& line_id) {
  return "NOT EXISTS (SELECT 1 FROM journal_lines x WHERE x.journal_entry_id = " + entry_id + " AND x.id <> " +
         line_id + ")";
}
// No line of `entry_id` left (the line just taken away was the entry's last).
std::string no_lines(const std::string& entry_id) {
  return "NOT EXISTS (SELECT 1 FROM journal_lines x WHERE x.journal_entry_id = " + entry_id + ")";
}

std::string line_mix(const std::string& line, const std::string& sign) {
  return "INSERT INTO gst_entry_mix (entry_id, gst_lines, other_lines) VALUES (" + line + ".journal_entry_id, " + sign +
         " * (" + line + ".account_code IN " + gst_accounts + "), " + sign + " * (" + line + ".account_code NOT IN " +
         bank_and_gst_accounts +
         ")) ON CONFLICT (entry_id) DO UPDATE SET gst_lines = gst_lines + excluded.gst_lines, "
         "other_lines = other_lines + excluded.other_lines;";
}

// Adds or takes away every line of an entry, and the entry's count, under its old or new date, type and status.
std::string entry_totals(const std::string& entry, const std::string& sign) {
  return totals_columns +
         ("SELECT " + entry + ".date, " + entry + ".entry_type, l.account_code, COALESCE(l.tax_code, ''), " +
          side_of("l") + ", " + sign + " * SUM(" + cents("l.debit") + "), " + sign + " * SUM(" + cents("l.credit") +
          "), " + sign + " * COUNT(*) FROM journal_lines l WHERE l.journal_entry_id = " + entry + ".id AND " + entry +
          ".status IS NOT 'DRAFT' GROUP BY 3, 4, 5") +
         add_to_totals + entries_columns +
         ("SELECT " + entry + ".date, " + entry + ".entry_type, " + sign + " WHERE " + entry +
          ".status IS NOT 'DRAFT' AND EXISTS (SELECT 1 FROM journal_lines x WHERE x.journal_entry_id = " + entry +
          ".id)") +
         add_to_entries;
}

// A stored entry type; an unknown one is damage worth a loud failure, not a guess.
EntryType stored_type(const SQLite::Column& column) {
  const std::string type = column.getString();
  std::optional<EntryType> parsed = entry_type_named(type);
  if (!parsed) throw std::runtime_error("journal entries have the type '" + type + "'");
  return *parsed;
}

std::string date_range(const char* column) { return std::string(" ") + column + " >= ? AND " + column + " <= ?"; }

std::vector<trigger_sql::Trigger> gst_total_triggers() {
  return {
      trigger("gst_totals_line_insert", "AFTER INSERT ON journal_lines",
              line_totals("NEW", "1") + line_entry_count("NEW", "1", only_line("NEW.journal_entry_id", "NEW.id")) +
                  line_mix("NEW", "1")),
      trigger("gst_totals_line_delete", "AFTER DELETE ON journal_lines",
              line_totals("OLD", "-1") + line_entry_count("OLD", "-1", no_lines("OLD.journal_entry_id")) +
                  line_mix("OLD", "-1")),
      trigger("gst_totals_line_update",
              "AFTER UPDATE OF journal_entry_id, account_code, tax_code, debit, credit ON journal_lines",
              line_totals("OLD", "-1") + line_totals("NEW", "1") + line_mix("OLD", "-1") + line_mix("NEW", "1")),
      trigger("gst_totals_line_moved",
              "AFTER UPDATE OF journal_entry_id ON journal_lines WHEN OLD.journal_entry_id IS NOT NEW.journal_entry_id",
              line_entry_count("OLD", "-1", no_lines("OLD.journal_entry_id")) +
                  line_entry_count("NEW", "1", only_line("NEW.journal_entry_id", "NEW.id"))),
      trigger("gst_totals_entry_update",
              "AFTER UPDATE OF date, entry_type, status ON journal_entries WHEN OLD.date IS NOT NEW.date OR "
              "OLD.entry_type IS NOT NEW.entry_type OR (OLD.status IS 'DRAFT') IS NOT (NEW.status IS 'DRAFT')",
              entry_totals("OLD", "-1") + entry_totals("NEW", "1")),
      // Lines are written after their entry; these keep the books right when rows are written by hand.
      trigger("gst_totals_entry_insert", "AFTER INSERT ON journal_entries", entry_totals("NEW", "1")),
      trigger("gst_totals_entry_delete", "AFTER DELETE ON journal_entries", entry_totals("OLD", "-1")),
  };
}

}  // namespace

std::vector<db::TableDefinition> gst_totals_tables() {
  return {
      {"gst_daily_totals",
       "CREATE TABLE IF NOT EXISTS gst_daily_totals ("
       "date DATE NOT NULL, entry_type VARCHAR(10) NOT NULL, account_code VARCHAR(10) NOT NULL, "
       "tax_code VARCHAR(8) NOT NULL, side INTEGER NOT NULL, "
       "debit_cents INTEGER NOT NULL DEFAULT 0, credit_cents INTEGER NOT NULL DEFAULT 0, "
       "line_count INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (date, entry_type, account_code, tax_code, side)) WITHOUT ROWID",
       {}},
      {"gst_daily_entries",
       "CREATE TABLE IF NOT EXISTS gst_daily_entries ("
       "date DATE NOT NULL, entry_type VARCHAR(10) NOT NULL, entries INTEGER NOT NULL DEFAULT 0, "
       "PRIMARY KEY (date, entry_type)) WITHOUT ROWID",
       {}},
      {"gst_entry_mix",
       "CREATE TABLE IF NOT EXISTS gst_entry_mix ("
       "entry_id INTEGER NOT NULL PRIMARY KEY, gst_lines INTEGER NOT NULL DEFAULT 0, "
       "other_lines INTEGER NOT NULL DEFAULT 0)",
       // The entries whose lines are all on the bank and the GST accounts: few, found at once.
       {"CREATE INDEX IF NOT EXISTS ix_gst_entry_mix_bank_and_gst ON gst_entry_mix (entry_id) "
        "WHERE gst_lines > 0 AND other_lines = 0"}},
  };
}

bool create_gst_total_triggers(db::UnitOfWork& unit) {
  return trigger_sql::install_triggers(unit, gst_total_triggers());
}

void rebuild_gst_totals(db::UnitOfWork& unit) {
  unit.execute("DELETE FROM gst_daily_totals");
  unit.execute(std::string(totals_columns) + "SELECT e.date, e.entry_type, l.account_code, COALESCE(l.tax_code, ''), " +
               side_of("l") + ", SUM(" + cents("l.debit") + "), SUM(" + cents("l.credit") +
               "), COUNT(*) FROM journal_lines l JOIN journal_entries e ON e.id = l.journal_entry_id "
               "WHERE e.status IS NOT 'DRAFT' GROUP BY 1, 2, 3, 4, 5");
  unit.execute("DELETE FROM gst_daily_entries");
  unit.execute(std::string(entries_columns) +
               "SELECT e.date, e.entry_type, COUNT(*) FROM journal_entries e WHERE e.status IS NOT 'DRAFT' "
               "AND EXISTS (SELECT 1 FROM journal_lines x WHERE x.journal_entry_id = e.id) GROUP BY 1, 2");
  unit.execute("DELETE FROM gst_entry_mix");
  unit.execute(
      "INSERT INTO gst_entry_mix (entry_id, gst_lines, other_lines) SELECT journal_entry_id, "
      "SUM(account_code IN " +
      gst_accounts + "), SUM(account_code NOT IN " + bank_and_gst_accounts + ") FROM journal_lines GROUP BY 1");
}

std::vector<GstLineTotal> gst_line_totals(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(),
                          "SELECT entry_type, account_code, tax_code, side, SUM(debit_cents), SUM(credit_cents) "
                          "FROM gst_daily_totals WHERE" +
                              date_range("date") + " GROUP BY 1, 2, 3, 4 HAVING SUM(line_count) <> 0");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  std::vector<GstLineTotal> totals;
  while (query.executeStep()) {
    totals.push_back({stored_type(query.getColumn(0)), query.getColumn(1).getString(), query.getColumn(2).getString(),
                      query.getColumn(3).getInt(), query.getColumn(4).getInt64(), query.getColumn(5).getInt64()});
  }
  return totals;
}

std::map<EntryType, long long> gst_entry_counts(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(), "SELECT entry_type, SUM(entries) FROM gst_daily_entries WHERE" +
                                                 date_range("date") + " GROUP BY 1");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  std::map<EntryType, long long> counts;
  while (query.executeStep()) {
    counts[stored_type(query.getColumn(0))] += query.getColumn(1).getInt64();
  }
  return counts;
}

std::vector<long long> gst_settlement_candidates(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                                 const std::vector<std::string>& gst_named_codes) {
  std::set<long long> ids;
  SQLite::Statement bank_and_gst(unit.connection(),
                                 // CROSS JOIN keeps the few rows of the partial index outermost.
                                 "SELECT e.id FROM gst_entry_mix m INDEXED BY ix_gst_entry_mix_bank_and_gst "
                                 "CROSS JOIN journal_entries e ON e.id = m.entry_id "
                                 "WHERE m.gst_lines > 0 AND m.other_lines = 0 AND e.status IS NOT 'DRAFT' AND" +
                                     date_range("e.date"));
  bank_and_gst.bind(1, clock::format_iso(start));
  bank_and_gst.bind(2, clock::format_iso(end));
  while (bank_and_gst.executeStep()) ids.insert(bank_and_gst.getColumn(0).getInt64());
  if (!gst_named_codes.empty()) {
    SQLite::Statement named(unit.connection(),
                            "SELECT DISTINCT e.id FROM journal_lines l INDEXED BY ix_journal_lines_account "
                            "JOIN journal_entries e ON e.id = l.journal_entry_id "
                            "WHERE l.account_code IN (SELECT value FROM json_each(?1)) AND e.status IS NOT 'DRAFT' "
                            "AND e.date >= ?2 AND e.date <= ?3");
    named.bind(1, nlohmann::json(gst_named_codes).dump());
    named.bind(2, clock::format_iso(start));
    named.bind(3, clock::format_iso(end));
    while (named.executeStep()) ids.insert(named.getColumn(0).getInt64());
  }
  return {ids.begin(), ids.end()};
}

}  // namespace quorva::models
