#include "services/ai/key_store/key_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/ai/key_store/private_file.hpp"
#include "services/ai/providers/providers.hpp"

namespace quorva::key_store {

namespace {

using Json = nlohmann::ordered_json;

// One lock for every store in the process: the keychain commands of other systems and the file
// cache are one resource.
std::recursive_mutex& store_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// The file's object, or an empty one when it is missing, unreadable or not a JSON object. A link
// in its place is not followed.
Json read_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Json::object();
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t step = ::read(fd, buffer, sizeof buffer);
    if (step <= 0 || content.size() > (4u << 20)) break;
    content.append(buffer, static_cast<std::size_t>(step));
  }
  ::close(fd);
  Json parsed = Json::parse(content, nullptr, false);
  return !parsed.is_discarded() && parsed.is_object() ? parsed : Json::object();
}

}  // namespace

std::string entry_name(std::string_view provider) {
  return "provider:" + text::replace_all(text::to_lower(provider), " ", "_");
}

KeyStore::KeyStore(std::filesystem::path folder) : folder_(std::move(folder)), file_(folder_ / FALLBACK_FILE) {}

KeyStore& KeyStore::installation() {
  static KeyStore store(Locations::current().support_dir);
  return store;
}

Status KeyStore::status() const { return Status{backend_name(), file_.string()}; }

Json& KeyStore::loaded() {
  if (!cache_) cache_ = read_file(file_);
  return *cache_;
}

void KeyStore::write_file() {
  std::error_code error;
  if (!std::filesystem::exists(folder_, error)) {
    std::filesystem::create_directories(folder_, error);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
  }
  replace_private_file(file_, loaded().dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

bool KeyStore::set_secret(std::string_view name, std::string_view value) {
  std::lock_guard guard(store_lock());
  loaded()[std::string(name)] = std::string(value);
  write_file();
  return false;
}

std::string KeyStore::get_secret(std::string_view name) {
  std::lock_guard guard(store_lock());
  const Json& secrets = loaded();
  auto found = secrets.find(std::string(name));
  return found != secrets.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void KeyStore::delete_secret(std::string_view name) {
  std::lock_guard guard(store_lock());
  Json& secrets = loaded();
  if (secrets.erase(std::string(name)) > 0) write_file();
}

std::vector<std::string> KeyStore::get_api_keys(std::string_view provider) {
  const std::string value = get_secret(entry_name(provider));
  std::vector<std::string> keys;
  if (text::trim(value).empty()) return keys;
  const nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    keys.push_back(text::trim(value));
    return keys;
  }
  for (const auto& element : parsed) {
    if (!element.is_string()) continue;
    std::string key = text::trim(element.get<std::string>());
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

bool KeyStore::set_api_keys(std::string_view provider, const std::vector<std::string>& keys) {
  nlohmann::json cleaned = nlohmann::json::array();
  for (const std::string& key : keys) {
    std::string trimmed = text::trim(key);
    if (!trimmed.empty()) cleaned.push_back(std::move(trimmed));
  }
  std::lock_guard guard(store_lock());
  if (cleaned.empty()) {
    delete_secret(entry_name(provider));
    return keychain_available();
  }
  return set_secret(entry_name(provider), cleaned.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool save_api_keys(KeyStore& store, std::string_view provider, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (text::trim(key).empty()) continue;
    if (auto problem = providers::key_problem(provider, key)) throw KeyRefused(*problem);
  }
  return store.set_api_keys(provider, keys);
}

}  // namespace quorva::key_store
