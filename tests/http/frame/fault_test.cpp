// Faults from outside the program: bodies over the limit, uploads and forms cut off halfway,
// clients that go quiet, books that cannot be written (read-only, disk full) and books locked by
// another process. Each ends in a refusal or a message, the server keeps serving, and the books
// keep every confirmed entry, gain no half-written one, and pass SQLite's integrity check.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/connection_pool.hpp"
#include "server_process.hpp"
#include "services/books/ledger/ledger.hpp"
#include "web/http_server.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* cut_short_message = "The request stopped before all of it arrived, so nothing was changed. Try again.";

Fields expense(const std::string& description, const std::string& amount = "115.00") {
  return {{"type", "expense"}, {"date", "2026-06-30"}, {"amount", amount}, {"description", description}};
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string request_head(const std::string& target, const std::string& content_type, std::size_t length) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string statement_upload(const std::string& boundary) {
  std::string csv = "Date,Amount,Description,Reference\n";
  for (int day = 1; day <= 28; ++day) {
    csv += std::to_string(day) + "/07/2026,-" + std::to_string(day) + ".50,Cut-off upload line " + std::to_string(day) +
           ",\n";
  }
  return "--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"bank_account\"\r\n\r\nCheque account\r\n"
         "--" +
         boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"statement.csv\"\r\n"
         "Content-Type: text/csv\r\n\r\n" +
         csv + "\r\n--" + boundary + "--\r\n";
}

// A small file system of its own at `where` (tmpfs: needs root), so the disk can be filled.
class SmallDisk {
 public:
  SmallDisk(fs::path where, const std::string& size) : where_(std::move(where)) {
    fs::create_directories(where_);
    mounted_ = ::mount("quorva-test", where_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

// Writes `file` until the file system holding it has no room left.
void fill_disk(const fs::path& file) {
  int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0);
  for (std::size_t size : {std::size_t{1} << 16, std::size_t{512}, std::size_t{1}}) {
    const std::string chunk(size, 'f');
    while (::write(descriptor, chunk.data(), chunk.size()) > 0) {}
  }
  ::close(descriptor);
}

// Makes files and folders unwritable. Root gets the immutable attribute, which holds even for
// root and even through descriptors already open (not every file system has it); anyone else
// loses the write permission, which only stops the next open. Undone when the guard ends.
class Unwritable {
 public:
  explicit Unwritable(std::vector<fs::path> paths) : immutable_(::geteuid() == 0) {
    for (fs::path& path : paths) {
      std::error_code error;
      const fs::perms permissions = fs::status(path, error).permissions();
      if (error || !set(path, permissions, true)) return;
      done_.emplace_back(std::move(path), permissions);
    }
    all_ = true;
  }
  ~Unwritable() { release(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  bool all() const { return all_; }
  bool reaches_open_descriptors() const { return all_ && immutable_; }
  void release() {
    for (const auto& [path, permissions] : done_) set(path, permissions, false);
    done_.clear();
  }

 private:
  bool set(const fs::path& path, fs::perms permissions, bool on) const {
    if (!immutable_) {
      const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
      std::error_code error;
      fs::permissions(path, on ? permissions & ~write : permissions, error);
      return !error;
    }
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
  }

  bool immutable_;
  std::vector<std::pair<fs::path, fs::perms>> done_;
  bool all_ = false;
};

// What the tests compare before and after a fault.
struct BooksState {
  int entries = 0;
  int lines = 0;
  int bank_lines = 0;
  std::string last_hash;
  bool operator==(const BooksState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BooksState& state) {
  return out << state.entries << " entries, " << state.lines << " lines, " << state.bank_lines << " bank lines, last "
             << state.last_hash;
}

BooksState read_state(const fs::path& database) {
  SQLite::Database books(database.string(), SQLite::OPEN_READONLY);
  BooksState state;
  state.entries = books.execAndGet("SELECT COUNT(*) FROM journal_entries").getInt();
  state.lines = books.execAndGet("SELECT COUNT(*) FROM journal_lines").getInt();
  state.bank_lines = books.execAndGet("SELECT COUNT(*) FROM bank_transactions").getInt();
  state.last_hash =
      books.execAndGet("SELECT COALESCE((SELECT current_hash FROM journal_entries ORDER BY id DESC LIMIT 1), '')")
          .getString();
  return state;
}

int entries_described(const fs::path& database, const std::string& pattern) {
  SQLite::Database books(database.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(books, "SELECT COUNT(*) FROM journal_entries WHERE description LIKE ?");
  query.bind(1, pattern);
  query.executeStep();
  return query.getColumn(0).getInt();
}

// The books pass SQLite's own check and every entry still links into the fingerprint chain.
void expect_sound(const fs::path& database) {
  {
    SQLite::Database books(database.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ("ok", books.execAndGet("PRAGMA integrity_check").getString());
  }
  db::ConnectionPool pool("sqlite:///" + database.string());
  db::UnitOfWork unit(pool);
  const ledger::ChainReport report = ledger::verify_hash_chain(unit);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(0, report.broken_links);
}

// An answer a person can act on: the error page with its title and message, not a bare status.
void expect_words(const Page& page) {
  EXPECT_TRUE(contains(page.body, "<h1 id=\"error-title\">")) << page.body.substr(0, 2000);
  EXPECT_TRUE(contains(page.body, "<p class=\"error-message\">")) << page.body.substr(0, 2000);
  EXPECT_FALSE(contains(page.body, "<p class=\"error-message\"></p>"));
}

// The answer to a request cut short, read once the server has closed the connection (so it has
// finished with the request). The server writes nothing to a client that stopped sending; an
// answer, were there one, would be the refusal.
void expect_refused_or_unanswered(const std::string& answer) {
  if (answer.empty()) return;
  EXPECT_EQ(400, status_of(answer)) << answer.substr(0, 2000);
  EXPECT_TRUE(contains(answer, cut_short_message)) << answer.substr(0, 2000);
}

class Faults : public ::testing::Test {
 protected:
  void start() {
    server = std::make_unique<ServerProcess>(ServerOptions(books));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  }

  fs::path database() const { return books / "quorva.db"; }

  // Records an entry and checks it was confirmed.
  void record(Browser& browser, const std::string& description) {
    const Page answer = browser.post("/transactions", expense(description));
    ASSERT_EQ(303, answer.status) << answer.body.substr(0, 2000);
    ASSERT_EQ(0u, answer.header("Location").rfind("/transactions", 0)) << answer.header("Location");
  }

  // The server still answers a page and still records.
  void expect_still_serving(const std::string& description) {
    Browser browser(server->port());
    ASSERT_EQ(200, browser.get("/transactions").status) << server->error_output();
    record(browser, description);
  }

  TempDir temp;
  fs::path books = temp.path / "books";
  std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(Faults, FormOverTheSizeLimitIsRefusedAndNothingIsRecorded) {
  ASSERT_NO_FATAL_FAILURE(start());
  Browser browser(server->port());
  record(browser, "Before the large form");
  const BooksState before = read_state(database());

  Fields fields = expense("Too large");
  fields.emplace_back("reference", std::string(web::max_request_body, 'x'));
  const Page answer = browser.post("/transactions", fields);
  // The server may answer before the client has finished sending, which then sees its
  // connection closed (status 0); an answer that does arrive says what happened.
  if (answer.status != 0) {
    EXPECT_EQ(413, answer.status);
    EXPECT_EQ("That is more than Quorva accepts in one go (32 MB). Nothing was changed.", answer.body.substr(0, 300));
  }
  EXPECT_EQ(before, read_state(database()));
  expect_still_serving("After the large form");
  EXPECT_EQ(0, server->stop());
  expect_sound(database());
}

TEST_F(Faults, UploadCutOffHalfwayImportsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string boundary = "----quorva-fault-boundary-41c9";
  const std::string body = statement_upload(boundary);
  {
    // The client stops halfway through the statement, after several whole rows.
    RawConnection client(server->port());
    ASSERT_TRUE(client.connected());
    client.send(request_head("/bank/import", "multipart/form-data; boundary=" + boundary, body.size()));
    client.send(body.substr(0, body.size() / 2));
    client.stop_sending();
    expect_refused_or_unanswered(client.read_answer());
  }
  EXPECT_EQ(0, read_state(database()).bank_lines) << "half a statement is not imported";

  // The whole statement still imports.
  Browser browser(server->port());
  const Page whole = browser.post_body("/bank/import", body, "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(303, whole.status) << whole.body.substr(0, 2000);
  EXPECT_EQ(28, read_state(database()).bank_lines);
  EXPECT_EQ(0, server->stop());
  expect_sound(database());
}

TEST_F(Faults, ClientsThatGoQuietOrAwayDoNotHoldUpOthers) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string form = "type=expense&date=2026-06-30&description=Cut+short&amount=11500.00&reference=R1";
  const std::string cut = form.substr(0, form.find("amount=") + 9);  // "...&amount=11"

  // Some connect and say nothing, more of them than the server has threads for requests; they
  // stay connected throughout.
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(silent.back()->connected());
  }

  // One promises a form, sends part of it and stops: the server answers and records nothing.
  {
    RawConnection half(server->port());
    ASSERT_TRUE(half.connected());
    half.send(request_head("/transactions", "application/x-www-form-urlencoded", form.size()) + cut);
    half.stop_sending();
    expect_refused_or_unanswered(half.read_answer());
  }
  // One sends the headers and closes without a byte of the body it promised.
  {
    RawConnection gone(server->port());
    ASSERT_TRUE(gone.connected());
    gone.send(request_head("/transactions", "application/x-www-form-urlencoded", form.size()));
  }
  // Another goes away mid-form without waiting for any answer.
  {
    RawConnection gone(server->port());
    ASSERT_TRUE(gone.connected());
    gone.send(request_head("/transactions", "application/x-www-form-urlencoded", form.size()) + cut);
  }

  // Meanwhile everyone else is served as usual.
  expect_still_serving("While others went quiet");
  silent.clear();

  // Stopping waits for every request in progress, so the books now show all that happened.
  EXPECT_EQ(0, server->stop());
  EXPECT_EQ(0, entries_described(database(), "Cut short")) << "a form cut short is never recorded";
  EXPECT_EQ(1, entries_described(database(), "While others went quiet"));
  expect_sound(database());
}

// The books stop being writable under a running server: posting is refused in words and
// nothing is half-written; once they are writable again the server records as before.
TEST_F(Faults, UnwritableBooksRefuseTheEntryInWords) {
  ASSERT_NO_FATAL_FAILURE(start());
  Browser browser(server->port());
  record(browser, "Before the books were locked down");
  const BooksState before = read_state(database());
  {
    Unwritable locked({database(), fs::path(database().string() + "-wal"), books});
    if (!locked.reaches_open_descriptors()) {
      GTEST_SKIP() << "needs root and a file system with the immutable attribute";
    }
    const Page answer = browser.post("/transactions", expense("While unwritable"));
    EXPECT_GE(answer.status, 400) << answer.body.substr(0, 2000);
    expect_words(answer);
    EXPECT_EQ(200, browser.get("/transactions").status) << "reading still works";
  }
  EXPECT_EQ(before, read_state(database()));
  expect_still_serving("After the books were writable again");
  EXPECT_EQ(0, server->stop());
  EXPECT_EQ(0, entries_described(database(), "While unwritable"));
  expect_sound(database());
}

// Books that cannot be written when the server starts: it refuses to start, says why, and
// leaves them as they were.
TEST_F(Faults, ReadOnlyBooksAtStartAreRefusedInWords) {
  ASSERT_NO_FATAL_FAILURE(start());
  Browser browser(server->port());
  record(browser, "Before the books were made read-only");
  ASSERT_EQ(0, server->stop());
  const std::string before = file_bytes(database());
  {
    Unwritable locked({database()});
    if (!locked.all()) GTEST_SKIP() << "the books could not be made read-only here";
    ServerOptions options(books);
    options.use_port_file = false;
    ServerProcess refused(options);
    EXPECT_EQ(1, refused.wait_for_exit(60s).value_or(-1));
    EXPECT_EQ("Quorva could not start: attempt to write a readonly database\n", refused.error_output());
  }
  EXPECT_EQ(before, file_bytes(database()));
  // SQLite gives the companion files it creates the database file's permissions; whoever makes
  // the books writable again does the same to them.
  for (const char* companion : {"-wal", "-shm"}) {
    std::error_code ignored;
    fs::permissions(database().string() + companion, fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  ASSERT_NO_FATAL_FAILURE(start());
  expect_still_serving("After the books were writable again");
  EXPECT_EQ(0, server->stop());
  expect_sound(database());
}

// The disk fills up under a running server: every entry it confirmed is kept, the one that did
// not fit is refused in words and leaves nothing behind, and with room again it records as before.
TEST_F(Faults, FullDiskRefusesTheEntryAndKeepsTheBooks) {
  SmallDisk disk(books, "32m");
  if (!disk.mounted()) GTEST_SKIP() << "needs a small file system of its own (mounting tmpfs needs root)";
  ASSERT_NO_FATAL_FAILURE(start());
  Browser browser(server->port());
  record(browser, "Before the disk filled");
  fill_disk(books / "filler");

  int confirmed = 0;
  Page refusal;
  for (int attempt = 0; attempt < 50 && refusal.status == 0; ++attempt) {
    const Page answer = browser.post("/transactions", expense("On a full disk " + std::to_string(attempt)));
    if (answer.status == 303) {
      ++confirmed;
    } else {
      refusal = answer;
      EXPECT_EQ(0, entries_described(database(), "On a full disk " + std::to_string(attempt)));
    }
  }
  ASSERT_NE(0, refusal.status) << "a full disk never refused an entry";
  EXPECT_GE(refusal.status, 400);
  expect_words(refusal);
  EXPECT_EQ(confirmed, entries_described(database(), "On a full disk %"));

  fs::remove(books / "filler");
  expect_still_serving("After space was freed");
  EXPECT_EQ(0, server->stop());
  EXPECT_EQ(confirmed, entries_described(database(), "On a full disk %"));
  expect_sound(database());
}

// Any other process holding the data-folder lock (here the test itself) keeps the server out
// before it touches the books.
TEST_F(Faults, BooksLockedByAnotherProcessAreLeftUntouched) {
  ASSERT_NO_FATAL_FAILURE(start());
  Browser browser(server->port());
  record(browser, "Kept while locked");
  ASSERT_EQ(0, server->stop());
  const std::string before = file_bytes(database());
  const bool had_wal = fs::exists(database().string() + "-wal");

  int holder = ::open((books / ".quorva.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
  ServerOptions options(books);
  options.use_port_file = false;
  ServerProcess refused(options);
  EXPECT_EQ(1, refused.wait_for_exit(30s).value_or(-1));
  EXPECT_TRUE(contains(refused.error_output(), "Quorva is already open on these books.")) << refused.error_output();
  EXPECT_EQ(before, file_bytes(database()));
  EXPECT_EQ(had_wal, fs::exists(database().string() + "-wal"));
  ::close(holder);

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(1, entries_described(database(), "Kept while locked"));
  expect_still_serving("After the lock was released");
}

}  // namespace quorva::testing
