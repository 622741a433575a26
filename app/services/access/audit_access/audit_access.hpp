#pragma once
// The guard's view of audit keys: checking a presented key and writing the
// access log. Both need the audit-key tables; where they do not exist yet no
// key is valid and nothing is logged.

#include <optional>
#include <string>

#include "db/unit_of_work.hpp"

namespace quorva::audit_access {

struct AuditKey {
  long long id = 0;
  std::string label;
};

// The live key whose secret this is, or nothing.
std::optional<AuditKey> check_key(db::UnitOfWork& unit, const std::string& secret);

struct AccessRecord {
  std::string label;  // the key's label, "(refused)" or "(no key)"
  std::string role;
  std::string method;
  std::string path;
  std::string query;
  long long rows = 0;
  int status = 0;
};

// Appends to the audit API access log and commits.
void log_access(db::UnitOfWork& unit, const AccessRecord& record);

}  // namespace quorva::audit_access
