#pragma once
// SQL pieces shared by the derived tables that triggers keep (account, GST and document totals),
// and the check that keeps their stored triggers the ones this version writes.
// Only the program's own column names and fixed codes go in: never outside input.

#include <string>
#include <string_view>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::models::trigger_sql {

// Stored amounts are dollars already rounded to the cent, so ROUND(amount * 100) is exactly the
// cents. Never CAST(amount * 100 AS INTEGER): that truncates, and 1.15 * 100 is 114.999... in a double.
inline std::string cents(const std::string& column) {
  return "CAST(ROUND(COALESCE(" + column + ", 0) * 100) AS INTEGER)";
}

// A fixed account code as an SQL string literal.
inline std::string quoted(std::string_view code) { return "'" + std::string(code) + "'"; }

// One trigger: its name and the statement that creates it, written the way SQLite stores a
// trigger's text ("CREATE TRIGGER name ... END", no IF NOT EXISTS), so the stored text of a
// current trigger is this very text.
struct Trigger {
  std::string name;
  std::string sql;
};
inline Trigger trigger(const std::string& name, const std::string& event, const std::string& body) {
  return {name, "CREATE TRIGGER " + name + " " + event + " BEGIN " + body + " END"};
}

// Makes the stored triggers of one group of derived tables read exactly as `triggers`. When every
// one is stored with exactly this text, writes nothing and returns false. When any is missing or
// differs (written by another version, or by hand), drops them all and creates them anew in the
// order given, inside the unit's transaction, and returns true: the group's tables may then no
// longer follow from the lines, and the caller rebuilds them in the same transaction.
bool install_triggers(db::UnitOfWork& unit, const std::vector<Trigger>& triggers);

}  // namespace quorva::models::trigger_sql
