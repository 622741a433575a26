#pragma once
// The assistant's provider keys, kept out of the books: never in the database, so never in a
// backup or a support bundle. On this system they live in one owner-only file, secrets.json, in
// the installation's support folder (not inside one set of books, so the user's own books,
// practice businesses and imported books all find the same keys). The file is a JSON object of
// secret names to texts; it is only ever replaced whole by a file created owner-only from its
// first byte, and read once, then served from memory. One process-wide re-entrant lock serialises
// every read and write.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/user_error.hpp"

namespace quorva::key_store {

inline constexpr std::string_view FALLBACK_FILE = "secrets.json";

// A key refused before anything was stored; the message says why and that nothing was saved.
struct KeyRefused : UserError {
  using UserError::UserError;
};

// Where the keys are: `backend` "Protected file", `location` the file's full path.
struct Status {
  std::string backend, location;
};

// "provider:" + the provider key lower-cased with spaces as underscores ("provider:google_gemini").
std::string entry_name(std::string_view provider);

// A store of text secrets in `folder`/secrets.json. A missing, unreadable or malformed file
// counts as empty; a failed write is ignored (the running process keeps the value in memory).
class KeyStore {
 public:
  explicit KeyStore(std::filesystem::path folder);

  // The store of this installation, in the support folder.
  static KeyStore& installation();

  // No system keychain is used here: always false.
  static bool keychain_available() { return false; }
  static std::string backend_name() { return "Protected file"; }
  Status status() const;
  const std::filesystem::path& file() const { return file_; }

  // Stores the value; answers whether it went into a keychain (never, here).
  bool set_secret(std::string_view name, std::string_view value);
  // The stored value, or "" when there is none.
  std::string get_secret(std::string_view name);
  void delete_secret(std::string_view name);

  // The provider's keys: none when nothing is stored; the non-blank texts of a stored JSON array;
  // otherwise the whole stored value as one key.
  std::vector<std::string> get_api_keys(std::string_view provider);
  // Stores the trimmed, non-empty keys as a JSON array; with none left, deletes the entry.
  // Answers whether a keychain holds them (never, here).
  bool set_api_keys(std::string_view provider, const std::vector<std::string>& keys);

 private:
  nlohmann::ordered_json& loaded();
  void write_file();

  std::filesystem::path folder_, file_;
  std::optional<nlohmann::ordered_json> cache_;
};

// set_api_keys after checking every key against its provider's shape (providers::key_problem):
// the first bad key is refused with KeyRefused and nothing is stored.
bool save_api_keys(KeyStore& store, std::string_view provider, const std::vector<std::string>& keys);

}  // namespace quorva::key_store
