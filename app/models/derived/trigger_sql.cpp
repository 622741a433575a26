/*
 * Compares the trigger text SQLite keeps in sqlite_master with the wanted text and replaces the
 * whole group on any difference.
 */
#include "models/derived/trigger_sql.hpp"

#include <SQLiteCpp/Statement.h>

#include <map>

namespace quorva::models::trigger_sql {

bool install_triggers(db::UnitOfWork& unit, const std::vector<Trigger>& triggers) {
  std::map<std::string, std::string> stored;
  SQLite::Statement query(unit.connection(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
  while (query.executeStep()) stored[query.getColumn(0).getString()] = query.getColumn(1).getString();
  bool current = true;
  for (const Trigger& trigger : triggers) {
    auto found = stored.find(trigger.name);
    if (found == stored.end() || found->second != trigger.sql) current = false;
  }
  if (current) return false;
  // Drops run before the first create because the stored statements lack IF NOT EXISTS, so
  // creating a trigger whose name still exists would fail.
  for (const Trigger& trigger : triggers) unit.connection().exec("DROP TRIGGER IF EXISTS " + trigger.name);
  for (const Trigger& trigger : triggers) unit.connection().exec(trigger.sql);
  return true;
}

}  // namespace quorva::models::trigger_sql
