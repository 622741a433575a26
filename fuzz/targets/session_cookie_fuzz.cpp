// The quorva_session cookie as a browser may send it back, read by auth::read_session_token
// against books in an in-memory database. A forged signature never gets past the HMAC, so the
// first byte chooses between the raw cookie value and a payload signed with the books' key:
// that is how the payload reading (JSON, role, expiry, stamp, epoch) gets fuzzed at all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base64.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "models/frame/settings.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/crypto/crypto.hpp"
#include "services/access/roles/roles.hpp"

using namespace quorva;

namespace {

// Signs the corpus's payloads; the stamp of books without passwords is fixed too.
constexpr const char* books_secret = "fuzz-session-secret";

db::ConnectionPool& books() {
  static std::unique_ptr<db::ConnectionPool> pool = [] {
    auto made = std::make_unique<db::ConnectionPool>("sqlite:///:memory:");
    db::UnitOfWork unit(*made);
    unit.connection().exec(models::app_settings_table().create_sql);
    settings::set(unit, settings::SettingKey::session_secret, books_secret);
    return made;
  }();
  return *pool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string cookie = rest;
  if (data[0] % 2 == 1) {
    const std::string body = base64::url_encode(rest);
    cookie = body + "." + crypto::hmac_sha256_hex(books_secret, body);
  }

  db::UnitOfWork unit(books());
  const auto payload = auth::read_session_token(unit, cookie);
  // The guard reads the role straight out of an accepted payload.
  if (payload && !roles::find_role((*payload)["role"].get<std::string>())) __builtin_trap();
  return 0;
}
