// A server killed outright while it posts keeps every entry it confirmed,
// and its books still verify.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <thread>

#include "db/connection_pool.hpp"
#include "server_process.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva::testing {

using namespace std::chrono_literals;

TEST(CrashSafety, KilledWhilePostingLosesNothingItConfirmed) {
  TempDir temp;
  const auto books = temp.path / "books";
  std::atomic<int> confirmed{0};
  {
    ServerProcess server(ServerOptions{books});
    ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
    std::atomic<bool> keep_going{true};
    std::vector<std::thread> posters;
    for (int worker = 0; worker < 2; ++worker) {
      posters.emplace_back([&, worker] {
        Browser browser(server.port());
        for (int i = 0; keep_going; ++i) {
          Page page = browser.post("/transactions",
                                   {{"type", "expense"},
                                    {"date", "2026-06-30"},
                                    {"amount", "115.00"},
                                    {"description", "Crash test " + std::to_string(worker) + "-" + std::to_string(i)}});
          if (page.status == 303 && page.header("Location").rfind("/transactions", 0) == 0) ++confirmed;
          if (page.status == 0) return;  // the server is gone
        }
      });
    }
    while (confirmed < 20) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    server.kill_now();
    keep_going = false;
    for (auto& poster : posters) poster.join();
  }
  ASSERT_GE(confirmed.load(), 20);

  // Start again on the same books: they open, verify, and hold every confirmed entry.
  ServerProcess again(ServerOptions{books});
  ASSERT_TRUE(again.wait_until_ready()) << again.error_output();
  SQLite::Database database((books / "quorva.db").string());
  EXPECT_EQ("ok", database.execAndGet("PRAGMA integrity_check").getString());
  const int stored =
      database.execAndGet("SELECT COUNT(*) FROM journal_entries WHERE description LIKE 'Crash test %'").getInt();
  EXPECT_GE(stored, confirmed.load());

  db::ConnectionPool pool("sqlite:///" + (books / "quorva.db").string());
  db::UnitOfWork unit(pool);
  auto report = ledger::verify_hash_chain(unit);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(0, report.broken_links);
}

}  // namespace quorva::testing
