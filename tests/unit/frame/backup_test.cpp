// Backups of a real database file in a temporary data folder.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/backup/backup.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {
namespace fs = std::filesystem;
using settings::SettingKey;

Locations locations_in(const fs::path& data_dir) {
  Locations where;
  where.data_dir = data_dir;
  where.backup_dir = data_dir / "backups";
  where.database_file = data_dir / "quorva.db";
  where.database_location = "sqlite:///" + where.database_file->string();
  return where;
}

std::vector<std::string> backup_names(const Locations& where) {
  std::vector<std::string> names;
  for (const backup::BackupEntry& entry : backup::list_backups(where)) names.push_back(entry.name);
  return names;
}

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    // A quote in the path would break a VACUUM INTO that spliced the path into its SQL.
    where = locations_in(folder.path / "O'Brien's books");
    fs::create_directories(where.data_dir);
    pool = std::make_unique<db::ConnectionPool>(where.database_location);
    migrations::run_migrations(*pool);
  }

  testing::TempFolder folder;
  Locations where;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(Backups, CopyIsACompleteConsistentDatabaseWithoutTheSessionKey) {
  const std::string secret = "5f1d0c0ffee5ecre7a11ce000000000000000000000000000000000000000042";
  {
    db::UnitOfWork unit(*pool);
    settings::set(unit, SettingKey::session_secret, secret);
    settings::set(unit, SettingKey::revoked_sessions, "abc,def");
    settings::set(unit, SettingKey::company_name, "Kauri Design");
    ledger::LineInput in{.account_code = "1-1000", .debit = money::to_decimal("115")};
    ledger::LineInput out{.account_code = "4-1000", .credit = money::to_decimal("115")};
    ledger::post_entry(unit, clock::today(), "Sale", "", models::EntryType::MANUAL, {in, out});
  }
  ASSERT_TRUE(fs::exists(fs::path(where.database_file->string() + "-wal"))) << "the newest pages sit in the log";

  std::optional<fs::path> copy = backup::create_backup(*pool, where, "manual");
  ASSERT_TRUE(copy);
  EXPECT_EQ(where.backup_dir, copy->parent_path());
  EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex(R"(quorva_\d{8}_\d{6}_\d{6}_manual\.db)")))
      << copy->filename();

  SQLite::Database database(copy->string(), SQLite::OPEN_READONLY);
  EXPECT_EQ("ok", database.execAndGet("PRAGMA integrity_check").getString());
  EXPECT_EQ(1, database.execAndGet("SELECT COUNT(*) FROM journal_entries").getInt());
  EXPECT_EQ(2, database.execAndGet("SELECT COUNT(*) FROM journal_lines").getInt());
  auto setting = [&](const std::string& key) {
    return database.execAndGet("SELECT value FROM app_settings WHERE key = '" + key + "'").getString();
  };
  EXPECT_EQ("Kauri Design", setting("company_name"));
  EXPECT_EQ("", setting("session_secret"));
  EXPECT_EQ("", setting("revoked_sessions"));
  EXPECT_EQ(std::string::npos, file_bytes(*copy).find(secret)) << "not even in the file's free space";
  EXPECT_FALSE(fs::exists(copy->string() + "-wal"));

  db::UnitOfWork unit(*pool);
  EXPECT_EQ(secret, settings::get(unit, SettingKey::session_secret)) << "the live books keep their key";
}

TEST_F(Backups, KeepsOnlyTheNewestThirty) {
  fs::create_directories(where.backup_dir);
  for (int i = 0; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "quorva_20200101_000000_%06d_auto.db", i);
    touch(where.backup_dir / name);
  }
  touch(where.backup_dir / "notes.txt");
  touch(where.backup_dir / "quorva_notes.txt");

  std::optional<fs::path> copy = backup::create_backup(*pool, where);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex(R"(quorva_\d{8}_\d{6}_\d{6}\.db)")))
      << "no label: the stamp ends the name";
  std::vector<std::string> names = backup_names(where);
  ASSERT_EQ(30u, names.size());
  EXPECT_EQ(copy->filename().string(), names.front()) << "newest first";
  EXPECT_EQ("quorva_20200101_000000_000001_auto.db", names.back()) << "the oldest went";
  EXPECT_FALSE(fs::exists(where.backup_dir / "quorva_20200101_000000_000000_auto.db"));
  EXPECT_TRUE(fs::exists(where.backup_dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(where.backup_dir / "quorva_notes.txt"));
}

TEST_F(Backups, DailyBackupIsTakenOncePerDayAndRecorded) {
  fs::create_directories(where.backup_dir);
  touch(where.backup_dir / "quorva_20000101_093000_000000_auto.db");  // an older day does not count

  std::optional<fs::path> first = backup::daily_backup(*pool, where);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->filename().string().ends_with("_auto.db"));
  std::optional<fs::path> second = backup::daily_backup(*pool, where);
  EXPECT_EQ(first, second);
  EXPECT_EQ(2u, backup_names(where).size());

  db::UnitOfWork unit(*pool);
  const std::string recorded = settings::get(unit, SettingKey::last_backup_at);
  EXPECT_TRUE(std::regex_match(recorded, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"))) << recorded;
  EXPECT_EQ(clock::format_iso(clock::today()), recorded.substr(0, 10));
}

// A backup cut short by a crash leaves its unfinished copy (and the journal of blanking it). That
// is never today's backup, never one of the thirty, and the next start clears it away; while the
// server runs, another backup's unfinished copy is left alone.
TEST_F(Backups, UnfinishedCopiesNeverCountAndGoAtTheNextStart) {
  fs::create_directories(where.backup_dir);
  for (int i = 0; i < 30; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "quorva_20200101_000000_%06d_auto.db", i);
    touch(where.backup_dir / name);
  }
  std::string today = clock::format_iso(clock::today());
  today.erase(std::remove(today.begin(), today.end(), '-'), today.end());
  const fs::path torn = where.backup_dir / ("quorva_" + today + "_000000_000000_auto.db.partial");
  const fs::path torn_journal = fs::path(torn.string() + "-journal");
  touch(torn);
  touch(torn_journal);

  std::optional<fs::path> daily = backup::daily_backup(*pool, where);
  ASSERT_TRUE(daily);
  EXPECT_TRUE(daily->filename().string().ends_with("_auto.db")) << *daily;
  {
    SQLite::Database copy(daily->string(), SQLite::OPEN_READONLY);
    EXPECT_EQ("ok", copy.execAndGet("PRAGMA integrity_check").getString());
  }
  EXPECT_FALSE(fs::exists(torn));
  EXPECT_FALSE(fs::exists(torn_journal));
  std::vector<std::string> names = backup_names(where);
  ASSERT_EQ(30u, names.size());
  EXPECT_EQ("quorva_20200101_000000_000001_auto.db", names.back());

  // Older by name than every backup: pruned first, were it counted as one.
  const fs::path in_progress = where.backup_dir / "quorva_20190101_000000_000000_manual.db.partial";
  touch(in_progress);
  ASSERT_TRUE(backup::create_backup(*pool, where, "manual"));
  names = backup_names(where);
  ASSERT_EQ(30u, names.size());
  EXPECT_EQ("quorva_20200101_000000_000002_auto.db", names.back());
  EXPECT_TRUE(fs::exists(in_progress));
  for (const fs::directory_entry& file : fs::directory_iterator(where.backup_dir)) {
    const std::string name = file.path().filename().string();
    if (file.path() != in_progress) {
      EXPECT_TRUE(name.ends_with(".db")) << name;
    }
  }
}

TEST(BackupWithoutBooks, ReturnsNothingAndChangesNothing) {
  testing::TempFolder folder;
  Locations where = locations_in(folder.path / "empty");
  db::ConnectionPool pool(where.database_location);
  EXPECT_FALSE(backup::create_backup(pool, where, "manual"));
  EXPECT_FALSE(backup::daily_backup(pool, where));
  EXPECT_FALSE(fs::exists(where.data_dir)) << "neither the database nor the backups folder was created";
  EXPECT_TRUE(backup::list_backups(where).empty());
}

TEST(BackupText, SizeLabelsAndRestoreHint) {
  struct Case {
    std::uintmax_t bytes;
    const char* label;
  };
  const std::uintmax_t kb = 1024;
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1,023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {kb * kb - 1, "1,024.0 KB"},  // below 1,024 before rounding
      {kb * kb, "1.0 MB"},
      {5 * kb * kb * kb, "5.0 GB"},
      {2048 * kb * kb * kb, "2,048.0 GB"},  // gigabytes are the largest unit
  };
  for (const Case& c : cases) EXPECT_EQ(c.label, backup::size_label(c.bytes)) << c.bytes;

  Locations where = locations_in("/data/books");
  where.database_file = "/elsewhere/legacy.db";
  EXPECT_EQ(
      "Backups are stored in /data/books/backups. To restore one, close Quorva, replace /data/books/quorva.db with "
      "the backup file, and open Quorva again.",
      backup::restore_hint(where));
}

TEST_F(Backups, ListsNameSizeAndTime) {
  std::optional<fs::path> copy = backup::create_backup(*pool, where, "manual");
  ASSERT_TRUE(copy);
  std::vector<backup::BackupEntry> entries = backup::list_backups(where);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(*copy, entries[0].path);
  EXPECT_EQ(backup::size_label(fs::file_size(*copy)), entries[0].size_label);
  EXPECT_TRUE(entries[0].size_label.ends_with(" KB"));
  EXPECT_EQ(clock::today(), entries[0].created.date);
}

}  // namespace
}  // namespace quorva
