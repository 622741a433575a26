// The disk under the books misbehaving: a server killed halfway through its daily backup, a data
// folder that cannot be written, and a disk with no room left. Each ends in whole backups or in a
// message that says what is wrong, and the books keep what they had.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/network.hpp"
#include "core/paths.hpp"
#include "server_process.hpp"
#include "services/frame/logs/logs.hpp"
#include "web/application.hpp"
#include "web/http_server.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Fields expense(const std::string& description) {
  return {{"type", "expense"}, {"date", "2026-06-30"}, {"amount", "115.00"}, {"description", description}};
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

int entries_described(const fs::path& database, const std::string& pattern) {
  SQLite::Database books(database.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(books, "SELECT COUNT(*) FROM journal_entries WHERE description LIKE ?");
  query.bind(1, pattern);
  query.executeStep();
  return query.getColumn(0).getInt();
}

std::string today_compact() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
  return buffer;
}

// "whole" when the copy opens, passes SQLite's integrity check and holds every bulk row;
// otherwise what is wrong with it.
std::string wholeness_of(const fs::path& copy, int bulk_rows) {
  try {
    SQLite::Database database(copy.string(), SQLite::OPEN_READONLY);
    const std::string check = database.execAndGet("PRAGMA integrity_check").getString();
    if (check != "ok") return check;
    const int rows = database.execAndGet("SELECT COUNT(*) FROM bulk_notes").getInt();
    return rows == bulk_rows ? "whole" : std::to_string(rows) + " of the bulk rows";
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Bind mounts and tmpfs need root (and a container that allows mounting); callers skip without.
bool bind_read_only(const fs::path& folder) {
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) return true;
  ::umount2(folder.c_str(), MNT_DETACH);
  return false;
}

// Makes a data folder that was written before unwritable: a read-only bind for root (for whom
// permissions do not count), the permission bits for anyone else. Undone when it ends.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0) {
      mounted_ = bind_read_only(folder_);
      done_ = mounted_;
    } else {
      std::error_code error;
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, error);
      done_ = !error;
    }
  }
  ~ReadOnlyFolder() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else if (done_) {
      std::error_code ignored;
      fs::permissions(folder_, fs::perms::owner_all, ignored);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool done() const { return done_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  bool done_ = false;
};

}  // namespace

// Killed while the daily backup is being written, then started again: the folder holds only
// whole backups, today's among them, and nothing half-written.
TEST(StorageFaults, KillDuringTheDailyBackupLeavesOnlyWholeBackups) {
  TempDir temp;
  const fs::path books = temp.path / "books";
  const fs::path backups = books / "backups";
  const fs::path database = books / "quorva.db";
  {
    ServerProcess first(ServerOptions{books});
    ASSERT_TRUE(first.wait_until_ready()) << first.error_output();
    ASSERT_EQ(0, first.stop());
  }
  // Large books, so that copying them takes long enough to be caught halfway.
  constexpr int bulk_rows = 400;
  {
    SQLite::Database books_file(database.string(), SQLite::OPEN_READWRITE);
    books_file.exec("CREATE TABLE bulk_notes (body BLOB)");
    books_file.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(bulk_rows) + ") INSERT INTO bulk_notes SELECT randomblob(262144) FROM n");
  }
  for (const std::string& name : names_in(backups)) fs::remove(backups / name);

  {
    ServerOptions options{books};
    options.finish_setup = false;
    ServerProcess starting(options);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (names_in(backups).empty() && std::chrono::steady_clock::now() < deadline && starting.running()) {
      std::this_thread::sleep_for(200us);
    }
    starting.kill_now();
    ASSERT_FALSE(names_in(backups).empty()) << "the backup never started";
    ASSERT_FALSE(fs::exists(starting.port_file())) << "the kill came after start-up had finished";
  }

  ServerProcess again(ServerOptions{books});
  ASSERT_TRUE(again.wait_until_ready()) << again.error_output();
  ASSERT_EQ(0, again.stop());

  const std::vector<std::string> names = names_in(backups);
  int today = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(quorva_\d{8}_\d{6}_\d{6}_auto\.db)"))) << joined(names);
    if (name.rfind("quorva_" + today_compact() + "_", 0) == 0) ++today;
    EXPECT_EQ("whole", wholeness_of(backups / name, bulk_rows));
  }
  EXPECT_EQ(1, today) << joined(names);
}

// A data folder that cannot be written is named, with the reason, and is not mistaken for books
// another copy of Quorva has open. Both when there is no folder to be had (a file stands where a
// parent folder should be) and when books that were used before have become read-only.
TEST(StorageFaults, DataFolderThatCannotBeWrittenIsNamed) {
  TempDir temp;
  const auto refused_start = [&temp](const fs::path& books) {
    // The harness keeps its own files beside the data folder it is given, so it is given a
    // usable one and the server the folder under test.
    ServerOptions options(temp.path / "harness", {}, {{"QUORVA_DATA_DIR", books.string()}});
    options.use_port_file = false;
    ServerProcess refused(options);
    EXPECT_EQ(1, refused.wait_for_exit(30s).value_or(-1));
    return refused.error_output();
  };
  const std::string advice =
      "\nCheck that the disk is connected and that the folder can be written to, then open Quorva again.\n";

  {
    SCOPED_TRACE("a file where a folder should be");
    std::ofstream(temp.path / "not-a-folder") << "x";
    const fs::path books = temp.path / "not-a-folder" / "books";
    EXPECT_EQ(
        "Quorva cannot write to the folder that holds these books: " + books.string() + " (Not a directory)." + advice,
        refused_start(books));
  }

  const fs::path books = temp.path / "used books";
  {
    ServerProcess first(ServerOptions{books});
    ASSERT_TRUE(first.wait_until_ready()) << first.error_output();
    ASSERT_EQ(0, first.stop());
  }
  ASSERT_TRUE(fs::exists(books / ".quorva.lock"));
  const std::string before = file_bytes(books / "quorva.db");
  {
    SCOPED_TRACE("books made read-only after use");
    ReadOnlyFolder read_only(books);
    if (!read_only.done()) GTEST_SKIP() << "running as root, and a read-only bind mount is not allowed here";
    const std::string reason = ::geteuid() == 0 ? "Read-only file system" : "Permission denied";
    const std::string message = refused_start(books);
    EXPECT_EQ(
        "Quorva cannot write to the folder that holds these books: " + books.string() + " (" + reason + ")." + advice,
        message);
    EXPECT_FALSE(contains(message, "already open"));
  }
  EXPECT_EQ(before, file_bytes(books / "quorva.db"));
  ServerProcess again(ServerOptions{books});
  EXPECT_TRUE(again.wait_until_ready()) << again.error_output();
}

namespace {

// While set, every SQLite connection opened in this process may not grow its database beyond
// the size it has when it opens, so the next write that needs a new page fails exactly as it
// does on a full disk (SQLITE_FULL).
std::atomic<bool> no_room{false};

int limit_growth(sqlite3* connection, const char**, const sqlite3_api_routines*) {
  if (no_room) sqlite3_exec(connection, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
  return SQLITE_OK;
}

// The application and its HTTP server in this process, on a free loopback port, so the test
// can reach SQLite's own limits on the server's connections.
class ServerInProcess {
 public:
  explicit ServerInProcess(const fs::path& books) {
    ::setenv("QUORVA_DATA_DIR", books.c_str(), 1);
    logs::reset_for_tests();
    app_ = std::make_unique<web::Application>(Locations::from_environment());
    port_ = network::pick_free_port("127.0.0.1");
    server_ = std::make_unique<web::HttpServer>(*app_, web::ServerSettings{"127.0.0.1", port_, "warning"});
    runner_ = std::thread([this] { server_->run(); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!server_->ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
  ~ServerInProcess() {
    server_->stop();
    runner_.join();
    logs::reset_for_tests();
  }
  ServerInProcess(const ServerInProcess&) = delete;
  ServerInProcess& operator=(const ServerInProcess&) = delete;

  bool ready() const { return server_->ready(); }
  int port() const { return port_; }
  // Connections are opened afresh from here on, so they see a change of `no_room`.
  void reopen_connections() { app_->pool().close_all(); }

 private:
  std::unique_ptr<web::Application> app_;
  std::unique_ptr<web::HttpServer> server_;
  std::thread runner_;
  int port_ = 0;
};

const std::regex reference_pattern(R"(ERR-\d{8}-\d{6}-[0-9A-F]{8})");

// The full-disk page: says the disk is full and that nothing was saved. A reference it shows can
// be found in the log; none is shown when the log could not take it.
void expect_disk_full_page(const Page& page, const fs::path& log_file) {
  EXPECT_EQ(507, page.status);
  EXPECT_TRUE(contains(page.body, "<h1 id=\"error-title\">The disk is full</h1>")) << page.body.substr(0, 3000);
  EXPECT_TRUE(contains(page.body,
                       "<p class=\"error-message\">There is no room left on the disk that holds your books, so "
                       "nothing was saved."))
      << page.body.substr(0, 3000);
  std::smatch shown;
  if (std::regex_search(page.body, shown, reference_pattern)) {
    // Only a plain file is read: a log on a device that never ends (/dev/full) holds nothing.
    const bool logged = fs::is_regular_file(log_file) && contains(file_bytes(log_file), shown.str());
    EXPECT_TRUE(logged) << "the reference " << shown.str() << " is not logged";
  }
}

}  // namespace

// SQLite finds no room for the next entry: the page says the disk is full and that nothing was
// saved, every entry confirmed before is kept, and the refused one left nothing behind. With the
// failure log unwritable too (it sits on /dev/full), the page still says so, without a reference.
TEST(StorageFaults, FullDiskSaysSoAndSavesNothing) {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(limit_growth));
  struct Case {
    const char* name;
    bool log_writable;
  };
  for (const Case& c : {Case{"log writable", true}, Case{"log on a full device", false}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path books = temp.path / "books";
    fs::create_directories(books);
    if (!c.log_writable) fs::create_symlink("/dev/full", books / "quorva.log");
    ServerInProcess server(books);
    ASSERT_TRUE(server.ready());
    Browser browser(server.port());
    ASSERT_EQ(303, browser.post("/setup/finish", {}).status);
    ASSERT_EQ(303, browser.post("/transactions", expense("Before the disk filled")).status);

    no_room = true;
    server.reopen_connections();
    int confirmed = 0;
    Page refusal;
    for (int attempt = 0; attempt < 200 && refusal.status == 0; ++attempt) {
      const std::string description = "On a full disk " + std::to_string(attempt);
      const Page answer = browser.post("/transactions", expense(description));
      if (answer.status == 303) {
        ++confirmed;
      } else {
        refusal = answer;
        EXPECT_EQ(0, entries_described(books / "quorva.db", description));
      }
    }
    no_room = false;
    server.reopen_connections();
    ASSERT_NE(0, refusal.status) << "no entry was ever refused";
    expect_disk_full_page(refusal, books / "quorva.log");
    if (!c.log_writable) {
      EXPECT_FALSE(std::regex_search(refusal.body, reference_pattern)) << "a reference to nothing";
    }
    EXPECT_EQ(confirmed, entries_described(books / "quorva.db", "On a full disk %"));
    EXPECT_EQ(1, entries_described(books / "quorva.db", "Before the disk filled"));

    EXPECT_EQ(303, browser.post("/transactions", expense("After room was made")).status);
  }
}

// The same on a real file system that runs out of room, the log on it too (tmpfs: root only).
TEST(StorageFaults, FullFileSystemSaysSoAndSavesNothing) {
  TempDir temp;
  const fs::path books = temp.path / "books";
  fs::create_directories(books);
  if (::mount("quorva-test", books.c_str(), "tmpfs", 0, "size=32m") != 0) {
    GTEST_SKIP() << "needs a small file system of its own (mounting tmpfs needs root)";
  }
  struct Unmount {
    fs::path where;
    ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
  } unmount{books};

  auto server = std::make_unique<ServerProcess>(ServerOptions{books});
  ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  Browser browser(server->port());
  ASSERT_EQ(303, browser.post("/transactions", expense("Before the disk filled")).status);
  {
    const int filler = ::open((books / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::string chunk(1 << 16, 'f');
    for (std::size_t size : {std::size_t{1} << 16, std::size_t{512}, std::size_t{1}}) {
      while (::write(filler, chunk.data(), size) > 0) {}
    }
    ::close(filler);
  }

  Page refusal;
  std::string refused;
  for (int attempt = 0; attempt < 50 && refusal.status == 0; ++attempt) {
    const std::string description = "On a full disk " + std::to_string(attempt);
    const Page answer = browser.post("/transactions", expense(description));
    if (answer.status != 303) {
      refusal = answer;
      refused = description;
    }
  }
  ASSERT_NE(0, refusal.status) << "a full disk never refused an entry";
  expect_disk_full_page(refusal, books / "quorva.log");
  fs::remove(books / "filler");
  EXPECT_EQ(303, browser.post("/transactions", expense("After room was made")).status);
  EXPECT_EQ(0, server->stop());
  EXPECT_EQ(0, entries_described(books / "quorva.db", refused));
  EXPECT_EQ(1, entries_described(books / "quorva.db", "After room was made"));
}

}  // namespace quorva::testing
