#include "services/practice/training/training.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/environment.hpp"
#include "db/settings_store.hpp"
#include "models/frame/settings.hpp"

namespace quorva::training {
namespace fs = std::filesystem;
using models::SettingKey;
using nlohmann::json;

namespace {

std::string value_of(const std::map<std::string, std::string>& settings, std::string_view key) {
  auto found = settings.find(std::string(key));
  return found == settings.end() ? std::string() : found->second;
}

long long whole_number(const json& entry, const char* name) {
  auto found = entry.find(name);
  if (found == entry.end() || !found->is_number_integer()) return 0;
  return found->get<long long>();
}

std::string text_member(const json& entry, const char* name) {
  auto found = entry.find(name);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

std::string failure_text(const std::exception& error) {
  if (const auto* file_error = dynamic_cast<const fs::filesystem_error*>(&error)) return file_error->code().message();
  return error.what();
}

// Removes <home>/training/<slug> and what it holds. Only a direct child of a training folder that
// is not itself a link, named by a safe slug; a link in its place is removed as a link, and
// remove_all never follows the links inside.
void remove_practice_folder(const fs::path& home, std::string_view slug) {
  if (!is_safe_slug(slug)) throw TrainingError("There is no training business called '" + std::string(slug) + "'.");
  const fs::path parent = home / "training";
  const fs::path folder = parent / std::string(slug);
  if (folder.parent_path() != parent || folder.filename() != std::string(slug)) {
    throw TrainingError("There is no training business called '" + std::string(slug) + "'.");
  }
  if (is_link(parent)) {
    throw fs::filesystem_error("the training folder is a link", parent,
                               std::make_error_code(std::errc::not_a_directory));
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (!fs::exists(status)) return;
  if (fs::is_symlink(status)) {
    fs::remove(folder);
    return;
  }
  fs::remove_all(folder);
}

}  // namespace

bool is_safe_slug(std::string_view slug) {
  if (slug.empty()) return false;
  return std::all_of(slug.begin(), slug.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

Current current_from(const std::map<std::string, std::string>& settings, const fs::path& data_dir) {
  Current current;
  current.kind = value_of(settings, SettingKey::training_kind);
  current.slug = value_of(settings, SettingKey::training_profile);
  if (current.kind.empty() && !current.slug.empty()) current.kind = "practice";
  if (current.kind.empty()) {
    current.slug.clear();
    current.home = data_dir;
    return current;
  }
  current.title = value_of(settings, SettingKey::training_title);
  const std::string remembered = value_of(settings, SettingKey::training_home);
  current.home = remembered.empty() ? data_dir.parent_path().parent_path() : fs::path(remembered);
  return current;
}

Current current(db::UnitOfWork& unit, const fs::path& data_dir) {
  try {
    return current_from(settings::get_all(unit), data_dir);
  } catch (const std::exception&) {
    Current own;
    own.home = data_dir;
    return own;
  }
}

fs::path home(const Current& current, const fs::path& data_dir) { return current.home ? *current.home : data_dir; }

std::string training_slug(const Current& current) { return current.is_practice() ? current.slug : std::string(); }

json page_record(const Current& current) {
  if (!current.elsewhere()) return json::object();
  return json{{"slug", current.slug},
              {"title", current.title},
              {"kind", current.kind},
              {"label", current.is_practice() ? "Practice business" : "Opened from a file"}};
}

std::vector<Profile> available(const fs::path& profiles_dir) {
  std::vector<Profile> profiles;
  std::ifstream in(profiles_dir / "manifest.json", std::ios::binary);
  if (!in) return profiles;
  std::stringstream text;
  text << in.rdbuf();
  const json manifest = json::parse(text.str(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return profiles;
  auto list = manifest.find("profiles");
  if (list == manifest.end() || !list->is_array()) return profiles;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    Profile profile;
    profile.slug = text_member(entry, "slug");
    if (!is_safe_slug(profile.slug)) continue;
    profile.database = profiles_dir / (profile.slug + ".db");
    std::error_code error;
    if (!fs::is_regular_file(profile.database, error)) continue;
    profile.trade = text_member(entry, "trade");
    profile.teaches = text_member(entry, "teaches");
    if (auto tries = entry.find("try_these"); tries != entry.end() && tries->is_array()) {
      for (const json& item : *tries) {
        if (item.is_string()) profile.try_these.push_back(item.get<std::string>());
      }
    }
    profile.entries = whole_number(entry, "entries");
    profile.documents = whole_number(entry, "documents");
    profile.contacts = whole_number(entry, "contacts");
    profile.bank_lines = whole_number(entry, "bank_lines");
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

std::optional<Profile> find(const fs::path& profiles_dir, std::string_view slug) {
  for (Profile& profile : available(profiles_dir)) {
    if (profile.slug == slug) return std::move(profile);
  }
  return std::nullopt;
}

fs::path where(std::string_view slug, const fs::path& home) { return home / "training" / std::string(slug); }

bool prepared(std::string_view slug, const fs::path& home) {
  std::error_code error;
  return fs::exists(where(slug, home) / "quorva.db", error);
}

fs::path prepare(const Profile& profile, const fs::path& home, bool fresh) {
  if (!is_safe_slug(profile.slug)) {
    throw TrainingError("There is no training business called '" + profile.slug + "'.");
  }
  // One preparation at a time in this process: a second click's removal must not pull the folder
  // from under the first one's copy.
  static std::mutex preparing;
  const std::lock_guard<std::mutex> one_at_a_time(preparing);
  const fs::path folder = where(profile.slug, home);
  if (prepared(profile.slug, home) && !fresh) return folder;
  bool ours = false;  // from here on the folder is one this call made, and removed on failure
  try {
    remove_practice_folder(home, profile.slug);
    ours = true;
    fs::create_directories(folder);
    const fs::path unfinished = folder / "quorva.db.partial";
    fs::copy_file(profile.database, unfinished, fs::copy_options::overwrite_existing);
    write_marker(unfinished, Marker{"practice", profile.slug, profile.trade, home});
    fs::rename(unfinished, folder / "quorva.db");
  } catch (const TrainingError&) {
    throw;
  } catch (const std::exception& error) {
    std::error_code ignored;
    if (ours && !is_link(folder)) fs::remove_all(folder, ignored);
    throw TrainingError("Those books could not be put in place (" + failure_text(error) + ").");
  }
  return folder;
}

void write_marker(const fs::path& database, const Marker& marker, const std::map<std::string, std::string>& extra) {
  SQLite::Database connection(database.string(), SQLite::OPEN_READWRITE);
  sqlite3_db_config(connection.getHandle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  connection.exec("PRAGMA trusted_schema=OFF");
  // The copy travels as one file: no write-ahead log beside it until a server opens it.
  connection.exec("PRAGMA journal_mode=DELETE");
  connection.exec("PRAGMA secure_delete=ON");
  std::vector<std::pair<std::string, std::string>> rows;
  if (!marker.slug.empty()) rows.emplace_back(SettingKey::training_profile, marker.slug);
  rows.emplace_back(SettingKey::training_title, marker.title);
  rows.emplace_back(SettingKey::training_home, marker.home.string());
  rows.emplace_back(SettingKey::training_kind, marker.kind);
  for (const auto& row : extra) rows.push_back(row);
  SQLite::Transaction transaction(connection);
  SQLite::Statement upsert(connection,
                           "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
  for (const auto& [key, value] : rows) {
    upsert.bind(1, key);
    upsert.bind(2, value);
    upsert.exec();
    upsert.reset();
  }
  transaction.commit();
}

std::vector<std::string> imported_names(const fs::path& home) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(home / "imported", error), end; !error && it != end; it.increment(error)) {
    std::error_code inner;
    if (it->is_directory(inner) && fs::exists(it->path() / "quorva.db", inner)) {
      names.push_back(it->path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string home_display(const fs::path& path) {
  const std::string text = path.string();
  const std::string user_home = env::home_folder();
  if (user_home.empty() || user_home == "/") return text;
  if (text == user_home) return "~";
  if (text.rfind(user_home + "/", 0) == 0) return "~" + text.substr(user_home.size());
  return text;
}

}  // namespace quorva::training
