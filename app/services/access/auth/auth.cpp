#include "services/access/auth/auth.hpp"

#include <chrono>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/access/crypto/crypto.hpp"
#include "services/access/roles/roles.hpp"

namespace quorva::auth {

using settings::SettingKey;

namespace {

std::string hash_key_of(const std::string& role) {
  if (role == "owner") return std::string(SettingKey::owner_password_hash);
  if (role == "manager") return std::string(SettingKey::manager_password_hash);
  if (role == "accountant") return std::string(SettingKey::accountant_password_hash);
  if (role == "auditor") return std::string(SettingKey::auditor_password_hash);
  return {};
}

std::string access_key_of(const std::string& role) {
  if (role == "manager") return std::string(SettingKey::manager_access);
  if (role == "accountant") return std::string(SettingKey::accountant_access);
  if (role == "auditor") return std::string(SettingKey::auditor_access);
  return {};
}

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string hash_password(const std::string& password) {
  const std::string salt = crypto::random_hex(16);
  return "pbkdf2_sha256$" + std::to_string(password_iterations) + "$" + salt + "$" +
         crypto::pbkdf2_sha256_hex(password, salt, password_iterations, 32);
}

bool verify_password(const std::string& password, const std::string& stored_hash) {
  if (password.empty() || stored_hash.empty()) return false;
  std::vector<std::string> parts = text::split(stored_hash, '$');
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  long long iterations = 0;
  if (!text::parse_whole_number(parts[1], iterations) || iterations < 1 || iterations > 10'000'000) return false;
  const std::string derived = crypto::pbkdf2_sha256_hex(password, parts[2], static_cast<int>(iterations), 32);
  return crypto::constant_time_equal(derived, parts[3]);
}

std::optional<std::string> password_problem(const std::string& password) {
  // Length in characters, not bytes: a password of accented letters counts as a person would count it.
  std::size_t characters = 0;
  for (unsigned char c : password) {
    if ((c & 0xC0) != 0x80) ++characters;
  }
  if (characters < 8) return "Use at least 8 characters for your password.";
  bool only_digits = true;
  for (unsigned char c : password) {
    if (c < '0' || c > '9') only_digits = false;
  }
  if (only_digits) return "A password of only numbers is too easy to guess.";
  return std::nullopt;
}

bool login_required(db::UnitOfWork& unit) {
  return settings::get_bool(unit, SettingKey::require_login) &&
         !settings::get(unit, SettingKey::owner_password_hash).empty();
}

bool role_enabled(db::UnitOfWork& unit, const std::string& role) {
  if (role == "owner") return login_required(unit);
  std::string access = access_key_of(role);
  if (access.empty()) return false;
  return settings::get_bool(unit, access) && !settings::get(unit, hash_key_of(role)).empty();
}

std::vector<std::string> enabled_roles(db::UnitOfWork& unit) {
  std::vector<std::string> enabled;
  for (const auto& role : roles::all_roles()) {
    if (role_enabled(unit, std::string(role.name))) enabled.emplace_back(role.name);
  }
  return enabled;
}

bool check_credentials(db::UnitOfWork& unit, const std::string& role, const std::string& password) {
  std::string key = hash_key_of(role);
  if (key.empty()) return false;
  std::string stored = settings::get(unit, key);
  if (role == "owner" && stored.empty()) return false;
  return verify_password(password, stored);
}

void set_password(db::UnitOfWork& unit, const std::string& role, const std::string& password) {
  std::string key = hash_key_of(role);
  if (key.empty()) throw std::invalid_argument("unknown role " + role);
  settings::set(unit, key, hash_password(password));
}

void clear_password(db::UnitOfWork& unit, const std::string& role) {
  std::string key = hash_key_of(role);
  if (key.empty()) throw std::invalid_argument("unknown role " + role);
  settings::set(unit, key, "", false);
  if (role == "owner") {
    settings::set(unit, SettingKey::require_login, "false", false);
  } else {
    settings::set(unit, access_key_of(role), "false", false);
  }
  unit.commit();
}

void set_role_access(db::UnitOfWork& unit, const std::string& role, bool on) {
  std::string key = access_key_of(role);
  if (key.empty()) throw std::invalid_argument("no access switch for " + role);
  settings::set(unit, key, on ? "true" : "false");
}

std::string credential_stamp(db::UnitOfWork& unit) {
  std::string joined = settings::get(unit, SettingKey::owner_password_hash) + "|" +
                       settings::get(unit, SettingKey::manager_password_hash) + "|" +
                       settings::get(unit, SettingKey::accountant_password_hash) + "|" +
                       settings::get(unit, SettingKey::auditor_password_hash);
  return crypto::sha256_hex(joined).substr(0, 16);
}

std::string session_secret(db::UnitOfWork& unit) {
  std::string secret = settings::get(unit, SettingKey::session_secret);
  if (!secret.empty()) return secret;
  secret = crypto::random_hex(32);
  settings::set(unit, SettingKey::session_secret, secret);
  return secret;
}

std::string create_session_token(db::UnitOfWork& unit, const std::string& role) {
  nlohmann::ordered_json payload;
  payload["role"] = role;
  payload["expires"] = now_seconds() + session_lifetime_seconds;
  payload["nonce"] = crypto::random_hex(8);
  payload["stamp"] = credential_stamp(unit);
  payload["epoch"] = settings::get_int(unit, SettingKey::session_epoch, 0);
  const std::string body = base64::url_encode(payload.dump());
  return body + "." + crypto::hmac_sha256_hex(session_secret(unit), body);
}

std::optional<nlohmann::ordered_json> read_session_token(db::UnitOfWork& unit, const std::string& cookie) {
  std::size_t dot = cookie.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string body = cookie.substr(0, dot);
  const std::string signature = cookie.substr(dot + 1);
  const std::string secret = settings::get(unit, SettingKey::session_secret);
  if (secret.empty()) return std::nullopt;  // no cookie was ever signed with these books
  if (!crypto::constant_time_equal(crypto::hmac_sha256_hex(secret, body), signature)) return std::nullopt;
  auto bytes = base64::url_decode(body);
  if (!bytes) return std::nullopt;
  auto payload = nlohmann::ordered_json::parse(*bytes, nullptr, false);
  if (payload.is_discarded() || !payload.is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<long long> {
    auto found = payload.find(key);
    if (found == payload.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long long>();
  };
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  auto expires = number("expires");
  auto epoch = number("epoch");
  auto role = text_of("role");
  auto stamp = text_of("stamp");
  if (!expires || !epoch || !role || !stamp) return std::nullopt;
  if (*expires < now_seconds()) return std::nullopt;
  if (!roles::find_role(*role)) return std::nullopt;
  if (!crypto::constant_time_equal(*stamp, credential_stamp(unit))) return std::nullopt;
  if (*epoch != settings::get_int(unit, SettingKey::session_epoch, 0)) return std::nullopt;
  return payload;
}

void revoke_session(db::UnitOfWork& unit, const std::string& cookie) {
  if (cookie.empty()) return;
  long long epoch = settings::get_int(unit, SettingKey::session_epoch, 0);
  settings::set(unit, SettingKey::session_epoch, std::to_string(epoch + 1));
}

}  // namespace quorva::auth
