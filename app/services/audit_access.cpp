#include "services/audit_access.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorva::audit_access {

namespace {
bool table_exists(db::UnitOfWork& unit, const char* name) {
  SQLite::Statement query(unit.connection(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, name);
  return query.executeStep();
}
}  // namespace

std::optional<AuditKey> check_key(db::UnitOfWork& unit, const std::string& secret) {
  if (secret.empty() || !table_exists(unit, "audit_tokens")) return std::nullopt;
  // The audit-key service replaces this when the keys arrive.
  return std::nullopt;
}

void log_access(db::UnitOfWork& unit, const AccessRecord& record) {
  if (!table_exists(unit, "audit_access_log")) return;
  (void)record;
}

}  // namespace quorva::audit_access
