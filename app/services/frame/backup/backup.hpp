#pragma once
// Backups of the books: a consistent copy of the database taken by SQLite itself (so a copy
// taken while somebody writes is never torn, and nothing waiting in the write-ahead log is
// missed), once a day at start-up and on request, in the backups folder, newest 30 kept.
// A copy never carries the key that signs session cookies.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/paths.hpp"
#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::backup {

inline constexpr std::size_t backups_kept = 30;

// One backup file as the backup list shows it.
struct BackupEntry {
  std::string name;  // quorva_20260402_093015_123456_auto.db
  std::filesystem::path path;
  std::string size_label;   // "12.5 KB"
  clock::DateTime created;  // the file's modification time, local
};

// Takes a backup of the running database into the backups folder, named
// quorva_<local yyyymmdd_hhmmss_micros>[_<label>].db, blanks session_secret and revoked_sessions
// in the copy, and deletes all but the newest 30 backups. The copy is written under that name
// plus ".partial", synced to the disk and only then renamed, so a crash never leaves a torn file
// under a backup's name. Returns the copy's path, or nothing (and changes nothing) when the books
// have no database file. Throws when the copy cannot be written (its unfinished file is then
// removed); blanking the copy's secrets and pruning never fail a backup.
std::optional<std::filesystem::path> create_backup(db::ConnectionPool& pool, const Locations& locations,
                                                   std::string_view label = "");

// Today's backup: the first (by name) backup already taken today, or else a new one labelled
// "auto", recorded in last_backup_at. Nothing when there is no database file. Throws as
// create_backup does. Runs at start-up, before anything else can be taking a backup, so it first
// removes the unfinished copies an interrupted backup left behind.
std::optional<std::filesystem::path> daily_backup(db::ConnectionPool& pool, const Locations& locations);

// Stores the local time now in last_backup_at (2026-04-02T09:30:15) and commits.
void record_backup(db::UnitOfWork& unit);

// The backups, newest first; empty when the folder does not exist.
std::vector<BackupEntry> list_backups(const Locations& locations);

// Where the backups are and how to restore one, in a sentence for the settings screen.
std::string restore_hint(const Locations& locations);

// 512 -> "512 B", 1536 -> "1.5 KB", 5 * 1024^2 -> "5.0 MB"; gigabytes are the largest unit.
std::string size_label(std::uintmax_t bytes);

}  // namespace quorva::backup
