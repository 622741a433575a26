#pragma once
// Passwords, roles that can sign in, and signed session cookies.
// Passwords are stored salted and stretched (PBKDF2-HMAC-SHA256), never in plain text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::auth {

inline constexpr int password_iterations = 200000;
inline constexpr const char* session_cookie = "quorva_session";
inline constexpr long long session_lifetime_seconds = 30LL * 24 * 60 * 60;

// "pbkdf2_sha256$200000$<32 hex salt>$<64 hex key>"; the salt's hex text is the salt.
std::string hash_password(const std::string& password);

// True only for non-empty inputs, a stored text of exactly four "$" parts naming
// pbkdf2_sha256, and a matching key (compared in constant time).
bool verify_password(const std::string& password, const std::string& stored_hash);

// A message when the password is too weak, or nothing.
std::optional<std::string> password_problem(const std::string& password);

// Password protection is on: require_login is true and the owner has a password.
bool login_required(db::UnitOfWork& unit);

// Whether the role can sign in now (see the role table).
bool role_enabled(db::UnitOfWork& unit, const std::string& role);

// The enabled roles, in role order.
std::vector<std::string> enabled_roles(db::UnitOfWork& unit);

// Whether the password opens that role (false for an owner without a password and unknown roles).
bool check_credentials(db::UnitOfWork& unit, const std::string& role, const std::string& password);

// Stores the role's new hash and commits.
void set_password(db::UnitOfWork& unit, const std::string& role, const std::string& password);
// Empties the role's hash and switches the role off; commits.
void clear_password(db::UnitOfWork& unit, const std::string& role);
// Switches a role other than the owner on or off; commits.
void set_role_access(db::UnitOfWork& unit, const std::string& role, bool on);

// First 16 hex characters of SHA-256 over the four password hashes joined by "|".
std::string credential_stamp(db::UnitOfWork& unit);

// A signed cookie value for the role: base64url(JSON) + "." + HMAC-SHA256 hex.
std::string create_session_token(db::UnitOfWork& unit, const std::string& role);

// The cookie's payload, or nothing when it is not valid now.
std::optional<nlohmann::ordered_json> read_session_token(db::UnitOfWork& unit, const std::string& cookie);

// Ends every session of every browser (raises session_epoch) when the cookie is not empty; commits.
void revoke_session(db::UnitOfWork& unit, const std::string& cookie);

// The key that signs session cookies, made from the secure random source on first use.
std::string session_secret(db::UnitOfWork& unit);

}  // namespace quorva::auth

// The rest of the module's public interface.
#include "services/access/auth/sign_in_throttle.hpp"
