// Starting and stopping the server process: ports, the port file, the
// data-folder lock, adopting older books and the command line.

#include <gtest/gtest.h>

#include <signal.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <regex>
#include <thread>

#include "server_process.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(ServerStartup, TwoServersGetTheirOwnPortsAndPortFiles) {
  TempDir temp;
  ServerProcess first(ServerOptions(temp.path / "one"));
  ServerProcess second(ServerOptions(temp.path / "two"));
  ASSERT_TRUE(first.wait_until_ready()) << first.error_output();
  ASSERT_TRUE(second.wait_until_ready()) << second.error_output();
  EXPECT_NE(first.port(), second.port());

  // Exactly the digits: no line end, nothing else.
  std::string text = read_file(first.port_file());
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+"))) << "[" << text << "]";
  EXPECT_EQ(std::to_string(first.port()), text);

  Browser browser(first.port());
  EXPECT_EQ(200, browser.get("/help").status);

  EXPECT_EQ(0, first.stop());
  EXPECT_TRUE(fs::exists(first.port_file())) << "the server never deletes its port file";
  std::string output = first.output();
  const std::string address = "http://127.0.0.1:" + std::to_string(first.port());
  EXPECT_NE(std::string::npos, output.find("Quorva 2.6.7 - Simple bookkeeping for New Zealand businesses\n"));
  EXPECT_NE(std::string::npos, output.find("Running at " + address + "   (press Ctrl+C to stop)\n"));
  EXPECT_NE(std::string::npos, output.find("\n\nQuorva stopped. Your books are safe.\n"));
}

TEST(ServerStartup, SecondServerOnTheSameBooksIsRefused) {
  TempDir temp;
  ServerProcess first(ServerOptions(temp.path / "books"));
  ASSERT_TRUE(first.wait_until_ready());

  ServerOptions options(temp.path / "books");
  options.use_port_file = false;
  ServerProcess second(options);
  auto status = second.wait_for_exit(15s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(1, *status);
  EXPECT_EQ(
      "Quorva is already open on these books.\n"
      "Close the other window before opening them again, so two copies cannot write to the same database.\n",
      second.error_output());

  Browser browser(first.port());
  EXPECT_EQ(200, browser.get("/help").status) << "the first server keeps serving";
}

TEST(ServerStartup, VersionNeedsNoLock) {
  TempDir temp;
  ServerProcess holder(ServerOptions(temp.path / "books"));
  ASSERT_TRUE(holder.wait_until_ready());
  ServerProcess version(ServerOptions(temp.path / "books", {"--version"}, {}, false));
  EXPECT_EQ(0, version.wait_for_exit(10s).value_or(-1));
  EXPECT_EQ("Quorva 2.6.7\n", version.output());
}

TEST(ServerStartup, BadOptionsExitWithStatusTwoAndAUsageLine) {
  TempDir temp;
  const std::vector<std::vector<std::string>> cases = {{"--bogus"}, {"--port", "abc"}, {"--port", "12.5"}};
  for (const auto& arguments : cases) {
    ServerProcess process(ServerOptions(temp.path / "books", arguments, {}, false));
    EXPECT_EQ(2, process.wait_for_exit(10s).value_or(-1)) << arguments.back();
    EXPECT_EQ(0u, process.error_output().rfind("usage: Quorva", 0)) << process.error_output();
    EXPECT_FALSE(fs::exists(temp.path / "books" / "quorva.db")) << "nothing happens before the options are read";
  }
  ServerProcess bad_environment(ServerOptions(temp.path / "books", {}, {{"QUORVA_PORT", "eighty"}}, false));
  EXPECT_EQ(2, bad_environment.wait_for_exit(10s).value_or(-1));
}

TEST(ServerStartup, AdoptsALegacyDatabaseWithItsCompanions) {
  TempDir temp;
  const fs::path books = temp.path / "books";
  fs::create_directories(books);
  {
    SQLite::Database legacy((books / "veldara.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    legacy.exec("CREATE TABLE keepsake (note TEXT); INSERT INTO keepsake VALUES ('from the old program')");
  }
  std::ofstream(books / "veldara.db-wal").close();
  std::ofstream(books / "veldara.db-shm").close();

  ServerProcess server{ServerOptions(books)};
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  EXPECT_TRUE(fs::exists(books / "quorva.db"));
  EXPECT_TRUE(fs::exists(books / "quorva.db-wal"));
  EXPECT_TRUE(fs::exists(books / "quorva.db-shm"));
  for (const char* name : {"veldara.db", "veldara.db-wal", "veldara.db-shm"}) EXPECT_FALSE(fs::exists(books / name));
  server.stop();
  SQLite::Database adopted((books / "quorva.db").string());
  EXPECT_EQ("from the old program", adopted.execAndGet("SELECT note FROM keepsake").getString());
}

TEST(ServerStartup, LeavesLegacyFilesAloneWhenTheBooksExist) {
  TempDir temp;
  const fs::path books = temp.path / "books";
  {
    ServerProcess first{ServerOptions(books)};
    ASSERT_TRUE(first.wait_until_ready());
  }
  { SQLite::Database legacy((books / "veldara.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
  ServerProcess second{ServerOptions(books)};
  ASSERT_TRUE(second.wait_until_ready());
  EXPECT_TRUE(fs::exists(books / "veldara.db"));
}

TEST(ServerStartup, NewBooksHoldEveryDefaultSetting) {
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books"));
  ASSERT_TRUE(server.wait_until_ready());
  SQLite::Database books((temp.path / "books" / "quorva.db").string());
  EXPECT_EQ(43, books.execAndGet("SELECT COUNT(*) FROM app_settings").getInt());
  EXPECT_EQ(0, books
                   .execAndGet("SELECT COUNT(*) FROM app_settings WHERE key IN ('manager_access', "
                               "'manager_password_hash', 'auditor_access', 'auditor_password_hash', "
                               "'training_profile', 'training_title', 'training_home', 'training_kind')")
                   .getInt());
  EXPECT_EQ("3", books.execAndGet("SELECT value FROM app_settings WHERE key = 'schema_version'").getString());
  EXPECT_EQ("wal", books.execAndGet("PRAGMA journal_mode").getString());
}

TEST(ServerStartup, AStartUpSlowerThanAMinuteStillWritesItsPort) {
  // The process is held still during its start-up steps for longer than a minute; when it goes
  // on, it listens and must then still publish its port.
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server.output().find("Running at") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // A moment later its start-up steps are under way and whatever waits to publish the port is
  // waiting (they take tens of milliseconds on new books).
  std::this_thread::sleep_for(10ms);
  ASSERT_EQ(0, ::kill(server.pid(), SIGSTOP));
  std::this_thread::sleep_for(62s);
  ASSERT_EQ(0, ::kill(server.pid(), SIGCONT));
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  EXPECT_EQ(200, Browser(server.port()).get("/help").status);
}

TEST(ServerStartup, APortFileThatCannotBeWrittenIsSaidAndTheServerKeepsServing) {
  TempDir temp;
  const fs::path blocker = temp.path / "not-a-folder";
  std::ofstream(blocker) << "a file where the port file's folder should be";
  ServerOptions options(temp.path / "books", {}, {{"QUORVA_PORT_FILE", (blocker / "port").string()}}, false);
  ServerProcess server(options);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server.error_output().find("could not write the port") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(std::string::npos,
            server.error_output().find("Quorva could not write the port to " + (blocker / "port").string()))
      << server.error_output();
  std::smatch address;
  const std::string said = server.output();
  ASSERT_TRUE(std::regex_search(said, address, std::regex("Running at http://127\\.0\\.0\\.1:([0-9]+)"))) << said;
  EXPECT_EQ(200, Browser(std::stoi(address[1].str())).get("/help").status) << "the server goes on serving";
}

}  // namespace quorva::testing
