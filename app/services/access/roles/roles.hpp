#pragma once
// The four roles and what each may do.

#include <string>
#include <string_view>
#include <vector>

namespace quorva::roles {

struct Role {
  std::string_view name;
  std::string_view label;
  std::string_view summary;
  std::vector<std::string_view> capabilities;
};

// owner, manager, accountant, auditor: the order sign-in options are listed in.
const std::vector<Role>& all_roles();

// The role of that name, or nullptr.
const Role* find_role(std::string_view name);

// The role's label; "Owner" for any name that is not a role.
std::string role_label(std::string_view role);

// Whether the role has the capability (read, write, delete, restore, security, settings).
bool role_can(std::string_view role, std::string_view capability);

// One of the four roles that lacks `write` (accountant, auditor).
bool role_is_read_only(std::string_view role);

}  // namespace quorva::roles
