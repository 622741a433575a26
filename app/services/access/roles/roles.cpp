#include "services/access/roles/roles.hpp"

#include <algorithm>

namespace quorva::roles {

const std::vector<Role>& all_roles() {
  static const std::vector<Role> roles = {
      {"owner",
       "Owner",
       "Everything, including settings, backups and who can sign in.",
       {"read", "write", "delete", "restore", "security", "settings"}},
      {"manager",
       "General manager",
       "Runs the books: invoices, bills, bank, GST and reports. Cannot change settings, backups or sign-in details.",
       {"read", "write"}},
      {"accountant",
       "Accountant (read-only)",
       "Reads everything and prepares the tax numbers. Cannot change a figure.",
       {"read"}},
      {"auditor",
       "Auditor (read-only)",
       "Reads the books and the audit trail. Cannot change a figure, and cannot see settings or security.",
       {"read"}},
  };
  return roles;
}

const Role* find_role(std::string_view name) {
  for (const Role& role : all_roles()) {
    if (role.name == name) return &role;
  }
  return nullptr;
}

std::string role_label(std::string_view role) {
  const Role* found = find_role(role);
  return std::string(found ? found->label : "Owner");
}

bool role_can(std::string_view role, std::string_view capability) {
  const Role* found = find_role(role);
  if (!found) return false;
  return std::find(found->capabilities.begin(), found->capabilities.end(), capability) != found->capabilities.end();
}

bool role_is_read_only(std::string_view role) { return find_role(role) != nullptr && !role_can(role, "write"); }

}  // namespace quorva::roles
