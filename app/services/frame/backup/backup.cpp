#include "services/frame/backup/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::backup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view file_prefix = "quorva_";
constexpr std::string_view file_suffix = ".db";
// A backup is written under its own name plus this, and renamed once it is whole, so a copy
// cut short by a crash never ends in ".db" and never passes for a backup.
constexpr std::string_view unfinished_suffix = ".partial";

bool is_backup_name(const std::string& name) {
  return name.size() > file_prefix.size() + file_suffix.size() && name.starts_with(file_prefix) &&
         name.ends_with(file_suffix);
}

// The backup files in the folder, sorted by name (which is the order they were taken in).
std::vector<fs::path> backup_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && is_backup_name(it->path().filename().string())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

struct LocalNow {
  std::tm time{};
  long long microseconds = 0;
};

LocalNow local_now() {
  const auto now = std::chrono::system_clock::now();
  LocalNow result;
  result.microseconds = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  localtime_r(&seconds, &result.time);
  return result;
}

std::string formatted(const std::tm& time, const char* pattern) {
  char buffer[64];
  std::strftime(buffer, sizeof buffer, pattern, &time);
  return buffer;
}

// A pooled connection outside any unit of work, handed back however the caller leaves.
class BorrowedConnection {
 public:
  explicit BorrowedConnection(db::ConnectionPool& pool) : pool_(pool), connection_(pool.acquire()) {}
  ~BorrowedConnection() { pool_.release(std::move(connection_)); }
  SQLite::Database& operator*() { return *connection_; }

 private:
  db::ConnectionPool& pool_;
  std::unique_ptr<SQLite::Database> connection_;
};

// Empties the session values in the copy. secure_delete overwrites the old bytes, so the key
// is not left behind in free space either. Never fails the backup.
void blank_session_secrets(const fs::path& copy) {
  try {
    SQLite::Database database(copy.string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA secure_delete=ON");
    database.exec("BEGIN");
    SQLite::Statement blank(database,
                            "UPDATE app_settings SET value = '' WHERE key IN ('session_secret', 'revoked_sessions')");
    blank.exec();
    database.exec("COMMIT");
  } catch (const std::exception& error) {
    logs::warning("backup", "Could not blank the session values in " + copy.filename().string() + ": " + error.what());
  }
}

void prune(const fs::path& folder) {
  std::vector<fs::path> files = backup_files(folder);
  if (files.size() <= backups_kept) return;
  for (std::size_t i = 0; i + backups_kept < files.size(); ++i) {
    std::error_code error;
    fs::remove(files[i], error);  // a file that cannot be deleted is left
  }
}

// What an interrupted backup leaves: the unfinished copy and any journal SQLite made beside it.
bool is_unfinished_name(const std::string& name) {
  return name.starts_with(file_prefix) &&
         name.find(std::string(file_suffix) + std::string(unfinished_suffix)) != std::string::npos;
}

void remove_unfinished(const fs::path& folder) {
  std::vector<fs::path> leftovers;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (is_unfinished_name(it->path().filename().string())) leftovers.push_back(it->path());
  }
  for (const fs::path& leftover : leftovers) {
    std::error_code ignored;
    fs::remove(leftover, ignored);
  }
}

// Forces the file's bytes to the disk; VACUUM INTO writes its copy without syncing it.
void sync_file(const fs::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
  const int synced = ::fsync(descriptor);
  const int failure = errno;
  ::close(descriptor);
  if (synced != 0) throw std::system_error(failure, std::generic_category(), "cannot write " + file.string());
}

// Makes the rename itself survive a power cut. Some file systems refuse to sync a folder; the
// backup is whole either way, so that is only noted.
void sync_folder(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    logs::warning("backup", "Could not sync the backup folder " + folder.string() + ": " + std::strerror(errno));
  }
  if (descriptor >= 0) ::close(descriptor);
}

bool database_file_exists(const Locations& locations) {
  std::error_code error;
  return locations.database_file && fs::is_regular_file(*locations.database_file, error);
}

}  // namespace

std::optional<fs::path> create_backup(db::ConnectionPool& pool, const Locations& locations, std::string_view label) {
  if (!database_file_exists(locations)) return std::nullopt;

  fs::create_directories(locations.backup_dir);
  const LocalNow now = local_now();
  char micros[8];
  std::snprintf(micros, sizeof micros, "%06lld", now.microseconds);
  std::string name = std::string(file_prefix) + formatted(now.time, "%Y%m%d_%H%M%S") + "_" + micros;
  if (!label.empty()) name += "_" + std::string(label);
  name += file_suffix;
  const fs::path copy = locations.backup_dir / name;
  const fs::path unfinished = locations.backup_dir / (name + std::string(unfinished_suffix));

  try {
    {
      BorrowedConnection connection(pool);
      (*connection).exec("PRAGMA wal_checkpoint(TRUNCATE)");
      // The path is bound, never spliced into the SQL, so any character in it is safe.
      SQLite::Statement vacuum(*connection, "VACUUM INTO ?");
      vacuum.bind(1, unfinished.string());
      vacuum.exec();
    }
    // Blanked before the rename, so a copy under a backup's name never holds the session key.
    blank_session_secrets(unfinished);
    sync_file(unfinished);
    fs::rename(unfinished, copy);
  } catch (...) {
    std::error_code ignored;
    fs::remove(unfinished, ignored);
    fs::remove(fs::path(unfinished.string() + "-journal"), ignored);
    throw;
  }
  sync_folder(locations.backup_dir);
  prune(locations.backup_dir);
  return copy;
}

std::optional<fs::path> daily_backup(db::ConnectionPool& pool, const Locations& locations) {
  remove_unfinished(locations.backup_dir);
  const std::string today_prefix = std::string(file_prefix) + formatted(local_now().time, "%Y%m%d") + "_";
  for (const fs::path& file : backup_files(locations.backup_dir)) {
    if (file.filename().string().starts_with(today_prefix)) return file;
  }
  std::optional<fs::path> taken = create_backup(pool, locations, "auto");
  if (taken) {
    db::UnitOfWork unit(pool);
    record_backup(unit);
  }
  return taken;
}

void record_backup(db::UnitOfWork& unit) {
  settings::set(unit, settings::SettingKey::last_backup_at, formatted(local_now().time, "%Y-%m-%dT%H:%M:%S"));
}

std::vector<BackupEntry> list_backups(const Locations& locations) {
  std::vector<fs::path> files = backup_files(locations.backup_dir);
  std::vector<BackupEntry> entries;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    struct stat status {};
    if (::stat(it->c_str(), &status) != 0) continue;  // deleted since the folder was read
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    clock::DateTime created{clock::Date{std::chrono::year{local.tm_year + 1900},
                                        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                        std::chrono::day{static_cast<unsigned>(local.tm_mday)}},
                            local.tm_hour, local.tm_min, local.tm_sec};
    entries.push_back({it->filename().string(), *it, size_label(static_cast<std::uintmax_t>(status.st_size)), created});
  }
  return entries;
}

std::string restore_hint(const Locations& locations) {
  return "Backups are stored in " + locations.backup_dir.string() + ". To restore one, close Quorva, replace " +
         (locations.data_dir / "quorva.db").string() + " with the backup file, and open Quorva again.";
}

std::string size_label(std::uintmax_t bytes) {
  if (bytes < 1024) return text::group_thousands(static_cast<long long>(bytes)) + " B";
  static constexpr const char* units[] = {" KB", " MB", " GB"};
  double size = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (size >= 1024 && unit + 1 < std::size(units)) {
    size /= 1024;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", size);
  const std::string fixed = buffer;
  const std::size_t point = fixed.find('.');
  return text::group_thousands(std::stoll(fixed.substr(0, point))) + fixed.substr(point) + units[unit];
}

}  // namespace quorva::backup
