#include "services/access/audit_access/audit_access.hpp"

#include "db/schema.hpp"

namespace quorva::audit_access {

std::optional<AuditKey> check_key(db::UnitOfWork& unit, const std::string& secret) {
  if (secret.empty() || !db::table_exists(unit, "audit_tokens")) return std::nullopt;
  // The audit-key service replaces this when the keys arrive.
  return std::nullopt;
}

void log_access(db::UnitOfWork& unit, const AccessRecord& record) {
  if (!db::table_exists(unit, "audit_access_log")) return;
  (void)record;
}

}  // namespace quorva::audit_access
