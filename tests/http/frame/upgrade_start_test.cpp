// Books of the first version opened by the real server: they are brought up to date before the
// first request, the one-time re-sealing is logged with its count, and the screens read them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server_process.hpp"

namespace quorva::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(UpgradeAtStart, FirstVersionBooksOpenUpToDateAndTheReSealingIsLogged) {
  TempDir temp;
  const std::filesystem::path books = temp.path / "books";
  std::filesystem::create_directories(books);
  {
    SQLite::Database database((books / "quorva.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    const std::string fixtures = std::string(QUORVA_FIXTURES) + "/upgrade/";
    database.exec(read_file(fixtures + "version1_tables.sql"));
    database.exec(read_file(fixtures + "version1_rows.sql"));
  }
  ServerOptions options(books);
  options.finish_setup = false;  // the fixture's books finished setup long ago
  ServerProcess server(options);
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();

  Browser owner(server.port());
  Page bills = owner.get("/bills");
  EXPECT_EQ(200, bills.status);
  EXPECT_NE(std::string::npos, bills.body.find("B-79")) << "the supplier's unposted document is a bill now";
  Page health = owner.get("/health");
  EXPECT_EQ(200, health.status);

  const std::string log = read_file(books / "quorva.log");
  EXPECT_NE(std::string::npos, log.find("WARNING quorva: Re-sealed the chain of 5 entries")) << log;
  server.stop();

  // A second start finds nothing to re-seal.
  ServerProcess again(options);
  ASSERT_TRUE(again.wait_until_ready()) << again.error_output();
  again.stop();
  const std::string after = read_file(books / "quorva.log");
  EXPECT_EQ(after.find("Re-sealed"), after.rfind("Re-sealed")) << "logged once";
}

}  // namespace quorva::testing
