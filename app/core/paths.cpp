#include "core/paths.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

#include "core/environment.hpp"

namespace quorva {
namespace fs = std::filesystem;

namespace {

fs::path executable_dir() {
  std::array<char, 4096> buffer{};
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return fs::current_path();
  return fs::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

// A development run is a program built from a checkout: the source tree it was
// built from still holds its templates. A packaged program carries them in
// ../share/quorva beside its binary.
bool is_development_run(const fs::path& installed_resources) {
  std::error_code error;
  if (fs::exists(installed_resources / "app" / "templates", error)) return false;
  return fs::exists(fs::path(QUORVA_SOURCE_ROOT) / "app" / "templates", error);
}

fs::path platform_folder() { return fs::path(env::home_folder()) / ".quorva"; }

}  // namespace

std::optional<fs::path> database_file_of(const std::string& location) {
  static constexpr std::string_view scheme = "sqlite:///";
  if (location.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = location.substr(scheme.size());
  if (rest == ":memory:" || rest.rfind("file:", 0) == 0 || rest.empty()) return std::nullopt;
  // sqlite:////abs/path keeps its leading slash; sqlite:///relative is relative.
  return fs::path(rest);
}

Locations Locations::from_environment() {
  Locations where;
  fs::path installed_resources = executable_dir().parent_path() / "share" / "quorva";
  where.development_run = is_development_run(installed_resources);
  fs::path base = where.development_run ? fs::path(QUORVA_SOURCE_ROOT) : installed_resources;
  where.resource_dir = base;
  where.profiles_dir = where.development_run ? fs::path(QUORVA_BUILT_PROFILES) : base / "app" / "profiles";

  if (auto configured = env::get_nonblank("QUORVA_DATA_DIR")) {
    where.data_dir = fs::absolute(env::expand_home(*configured));
  } else if (where.development_run) {
    where.data_dir = base / "data";
  } else {
    where.data_dir = platform_folder();
  }
  where.data_dir = where.data_dir.lexically_normal();
  where.support_dir = platform_folder();
  where.backup_dir = where.data_dir / "backups";
  if (auto url = env::get_nonblank("QUORVA_DATABASE_URL")) {
    where.database_location = *url;
  } else {
    where.database_location = "sqlite:///" + (where.data_dir / "quorva.db").string();
  }
  where.database_file = database_file_of(where.database_location);
  where.lock_file = where.data_dir / ".quorva.lock";
  where.log_file = where.data_dir / "quorva.log";
  return where;
}

const Locations& Locations::current() {
  static const Locations locations = from_environment();
  return locations;
}

namespace {
// The books, their log and their backups are nobody else's business: a folder made here is
// owner-only (0700); a folder that already exists keeps the permissions it has.
void create_owner_only(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(folder, error)) return;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
}
}  // namespace

void ensure_directories(const Locations& locations) {
  create_owner_only(locations.data_dir);
  create_owner_only(locations.backup_dir);
}

std::optional<fs::path> adopt_legacy_database(const Locations& locations) {
  const fs::path target = locations.data_dir / "quorva.db";
  std::error_code error;
  if (fs::exists(target, error)) return std::nullopt;
  static constexpr std::array<std::string_view, 1> legacy_names = {"veldara.db"};
  static constexpr std::array<std::string_view, 3> suffixes = {"", "-wal", "-shm"};
  for (std::string_view legacy : legacy_names) {
    const fs::path legacy_path = locations.data_dir / legacy;
    if (!fs::exists(legacy_path, error)) continue;
    for (std::string_view suffix : suffixes) {
      fs::path from = locations.data_dir / (std::string(legacy) + std::string(suffix));
      fs::path to = locations.data_dir / ("quorva.db" + std::string(suffix));
      if (fs::exists(from, error)) fs::rename(from, to);
    }
    return target;
  }
  return std::nullopt;
}

}  // namespace quorva
