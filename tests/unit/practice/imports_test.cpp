// Importing books received from somebody else, against real files: the folder names, the marker
// and what is taken out of the copy, and the refusals, each of which leaves nothing behind (a full
// file system included).

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sys/mount.h>

#include <fstream>

#include "db/connection_pool.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/practice/imports/imports.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string setting(const fs::path& file, const std::string& key) {
  SQLite::Database database(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(database, "SELECT value FROM app_settings WHERE key = ?");
  query.bind(1, key);
  return query.executeStep() ? query.getColumn(0).getString() : "(none)";
}

// Books as a sender keeps them: a session key, passwords, sign-in on, the assistant on.
fs::path senders_books(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path file = folder / "quorva.db";
  {
    db::ConnectionPool pool("sqlite:///" + file.string());
    migrations::run_migrations(pool);
    db::UnitOfWork unit(pool);
    unit.execute(
        "UPDATE app_settings SET value = CASE key WHEN 'session_secret' THEN 'sender-secret' "
        "WHEN 'revoked_sessions' THEN 'a,b' WHEN 'owner_password_hash' THEN 'pbkdf2$sender' "
        "WHEN 'require_login' THEN 'true' WHEN 'ai_enabled' THEN 'true' WHEN 'ai_base_url' THEN "
        "'https://gateway.example' "
        "WHEN 'company_name' THEN 'Sender Ltd' ELSE value END");
    unit.execute(
        "INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('owner_password_hash', 'pbkdf2$sender', "
        "datetime('now')), ('session_secret', 'sender-secret', datetime('now')), ('ai_base_url', "
        "'https://gateway.example', datetime('now'))");
    unit.commit();
    pool.close_all();
  }
  SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode=DELETE");
  return file;
}

TEST(ImportNames, SafeFolderNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Café Ltd", "café-ltd"},
      {"  ŌTARI Trust  ", "ōtari-trust"},
      {"!!!  ...", "imported"},
      {"", "imported"},
      {"../../etc/passwd", "etc-passwd"},
      {"Smith & Sons_2026", "smith---sons_2026"},
      {"Дом книги", "дом-книги"},
      {std::string(50, 'a'), std::string(40, 'a')},
      {"bad\xff"
       "byte",
       "bad-byte"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(expected, imports::safe_name(label)) << label;
}

class Importing : public ::testing::Test {
 protected:
  void SetUp() override {
    home = folder.path / "home";
    temp = folder.path / "tmp";
    fs::create_directories(home);
    fs::create_directories(temp);
    source = senders_books(folder.path / "sender");
  }
  std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing::TempFolder folder;
  fs::path home, temp, source;
};

TEST_F(Importing, TheCopyIsMarkedAndLosesWhatBelongedToTheSender) {
  const fs::path opened = imports::import_upload(bytes_of(source), " Café Ltd ", home, temp);
  EXPECT_EQ(home / "imported" / "café-ltd", opened);
  const fs::path books = opened / "quorva.db";
  EXPECT_EQ("imported", setting(books, "training_kind"));
  EXPECT_EQ("Café Ltd", setting(books, "training_title"));
  EXPECT_EQ(home.string(), setting(books, "training_home"));
  EXPECT_EQ("(none)", setting(books, "training_profile"));
  EXPECT_EQ("Sender Ltd", setting(books, "company_name")) << "the books themselves are kept";
  for (const char* key : {"session_secret", "revoked_sessions", "owner_password_hash", "ai_base_url"}) {
    EXPECT_EQ("", setting(books, key)) << key;
  }
  EXPECT_EQ("false", setting(books, "require_login"));
  EXPECT_EQ("false", setting(books, "ai_enabled"));
  EXPECT_EQ(std::vector<std::string>{"quorva.db"}, names_in(opened));
  EXPECT_TRUE(names_in(temp).empty()) << "the temporary folder is removed";
  EXPECT_EQ("sender-secret", setting(source, "session_secret")) << "the sender's file is not touched";

  EXPECT_EQ(home / "imported" / "café-ltd-2", imports::import_books(source, "Café Ltd", home)) << "a clash";
  EXPECT_EQ(home / "imported" / "imported", imports::import_books(source, "?!", home));
  EXPECT_EQ("Imported books", setting(imports::import_books(source, "  ", home) / "quorva.db", "training_title"));
}

// Books copied as they lie in a data folder: in write-ahead-log mode, the log already written back.
TEST_F(Importing, BooksInWriteAheadLogModeArriveAsOneFile) {
  SQLite::Database(source.string(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode=WAL");
  ASSERT_EQ(2, bytes_of(source)[18]) << "the file says it uses a write-ahead log";
  const fs::path opened = imports::import_books(source, "Client", home);
  EXPECT_EQ(std::vector<std::string>{"quorva.db"}, names_in(opened));
  EXPECT_EQ("imported", setting(opened / "quorva.db", "training_kind"));
}

TEST_F(Importing, RefusalsLeaveNothingBehind) {
  std::string corrupt = bytes_of(source);
  // Page 3 onwards overwritten: the header still reads, the tables do not.
  for (std::size_t at = 2 * 4096; at < corrupt.size() && at < 6 * 4096; ++at) corrupt[at] = static_cast<char>(at * 7);
  std::string foreign;
  {
    const fs::path file = folder.path / "foreign.db";
    SQLite::Database database(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec("CREATE TABLE accounts (id); CREATE TABLE recipes (name)");
    foreign = bytes_of(file);
  }
  struct Case {
    std::string bytes, message, why;
  };
  const std::vector<Case> cases = {
      {"Date,Amount\n01/07/2026,5.00\n", "That file could not be read as a set of books (", "a text file"},
      {foreign, "That file is not a Quorva set of books. Choose a quorva.db, or a backup of one.", "a foreign file"},
      {corrupt, "That file could not be read as a set of books (", "a corrupt file"},
  };
  for (const Case& c : cases) {
    try {
      imports::import_upload(c.bytes, "Client", home, temp);
      ADD_FAILURE() << c.why << " was accepted";
    } catch (const imports::ImportRefused& refused) {
      EXPECT_EQ(0u, std::string(refused.what()).find(c.message)) << c.why << ": " << refused.what();
    }
    EXPECT_TRUE(names_in(home / "imported").empty()) << c.why;
    EXPECT_TRUE(names_in(temp).empty()) << c.why;
  }
}

// A file system with no room for the copy (tmpfs: needs root and a container that allows it).
TEST_F(Importing, AFullDiskLeavesNothingBehind) {
  const fs::path small = folder.path / "small";
  fs::create_directories(small);
  if (::mount("quorva-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs a small file system of its own (mounting tmpfs needs root)";
  }
  struct Unmount {
    fs::path where;
    ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
  } unmount{small};
  ASSERT_GT(fs::file_size(source), 64u * 1024) << "the books must not fit";
  EXPECT_THROW(imports::import_upload(bytes_of(source), "Client", small, temp), imports::ImportRefused);
  EXPECT_TRUE(names_in(small / "imported").empty());
  EXPECT_TRUE(names_in(temp).empty());
  EXPECT_THROW(imports::import_upload(bytes_of(source), "Client", home, small), imports::ImportRefused)
      << "no room for the upload itself";
  EXPECT_TRUE(names_in(small).empty() || names_in(small) == std::vector<std::string>{"imported"});
  EXPECT_TRUE(names_in(home / "imported").empty());
}

}  // namespace
}  // namespace quorva
