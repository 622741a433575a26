// Writers of every kind at once through the real server: no answer may fail, and every write it
// confirmed must be in the books afterwards. Also a large import that contacts are saved during.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "server_process.hpp"
#include "services/books/ledger/ledger.hpp"
#include "web/flash.hpp"

namespace quorva::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one writer saw: answers that were not the success it asked for, with what they said.
struct Failures {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(const std::string& what, const Page& answer) {
    std::lock_guard lock(mutex);
    seen.push_back(what + ": " + std::to_string(answer.status) + " " + answer.header("Location") + " " +
                   answer.body.substr(0, 200));
  }
};

// The flash level a redirect set in the browser's cookies ("" when none); the cookie is used up.
std::string flash_level(Browser& browser) {
  auto flash = web::flash::decode(browser.cookies["quorva_flash"]);
  browser.cookies.erase("quorva_flash");
  return flash ? flash->level : "";
}

std::string statement_csv(int rows, const std::string& label) {
  std::string csv = "Date,Amount,Description,Reference\n";
  for (int i = 0; i < rows; ++i) {
    csv += std::to_string(1 + i % 28) + "/07/2026,-" + std::to_string(10 + i % 900) + "." +
           std::to_string(10 + i % 90) + "," + label + " " + std::to_string(i) + ",R" + std::to_string(i) + "\n";
  }
  return csv;
}

class ConcurrentWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  }

  Page upload(Browser& browser, const std::string& csv) {
    const std::string boundary = "----quorva-concurrency-boundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"statement.csv\"\r\n"
                             "Content-Type: text/csv\r\n\r\n" +
                             csv + "\r\n--" + boundary + "--\r\n";
    return browser.post_body("/bank/import", body, "multipart/form-data; boundary=" + boundary);
  }

  long long count(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  std::vector<long long> ids(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(books, sql);
    std::vector<long long> found;
    while (query.executeStep()) found.push_back(query.getColumn(0).getInt64());
    return found;
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(ConcurrentWriters, MixedWritersAllSucceedAndEveryConfirmedWriteIsStored) {
  {
    Browser browser(server->port());
    ASSERT_EQ(303, upload(browser, statement_csv(3, "Bank line")).status);
    ASSERT_EQ("success", flash_level(browser));
  }
  const std::vector<long long> bank_lines = ids("SELECT id FROM bank_transactions ORDER BY id");
  ASSERT_EQ(3u, bank_lines.size());
  // Invoices gone overdue since they were last opened: opening one writes its new status.
  std::vector<long long> overdue;
  {
    Browser browser(server->port());
    ASSERT_EQ(303, browser.post("/contacts", {{"name", "Overdue customer"}, {"type", "CUSTOMER"}}).status);
    const std::string customer = std::to_string(ids("SELECT id FROM contacts")[0]);
    for (int i = 0; i < 12; ++i) {
      const Page saved = browser.post("/invoices", {{"contact_id", customer},
                                                    {"description", "Consulting " + std::to_string(i)},
                                                    {"quantity", "1"},
                                                    {"unit_price", "100"},
                                                    {"date", "2026-06-01"},
                                                    {"due_date", "2026-06-15"},
                                                    {"post_now", "yes"}});
      long long id = 0;
      ASSERT_EQ(1, std::sscanf(saved.header("Location").c_str(), "/invoices/%lld", &id)) << saved.body;
      overdue.push_back(id);
    }
    ASSERT_EQ(12, count("SELECT COUNT(*) FROM invoices WHERE status = 'SENT'"));
  }

  constexpr int rounds = 12;
  const auto deadline = Clock::now() + 90s;  // a writer stuck behind a lock ends the test, not CI
  Failures failures;
  std::mutex confirmed_mutex;
  std::set<long long> confirmed_entries;
  std::set<std::string> confirmed_contacts;
  std::vector<std::thread> writers;

  for (int writer = 0; writer < 5; ++writer) {  // posting transactions
    writers.emplace_back([&, writer] {
      Browser browser(server->port());
      for (int i = 0; i < rounds && Clock::now() < deadline; ++i) {
        const std::string description = "Concurrent " + std::to_string(writer) + "-" + std::to_string(i);
        const Page answer = browser.post("/transactions", {{"type", i % 2 ? "sale" : "expense"},
                                                           {"date", "2026-06-30"},
                                                           {"amount", std::to_string(10 + i) + ".50"},
                                                           {"description", description}});
        const std::string location = answer.header("Location");
        long long id = 0;
        if (answer.status != 303 || std::sscanf(location.c_str(), "/transactions/%lld", &id) != 1 ||
            flash_level(browser) != "success") {
          failures.add(description, answer);
          continue;
        }
        std::lock_guard lock(confirmed_mutex);
        confirmed_entries.insert(id);
      }
    });
  }
  for (int writer = 0; writer < 2; ++writer) {  // adding contacts
    writers.emplace_back([&, writer] {
      Browser browser(server->port());
      for (int i = 0; i < rounds && Clock::now() < deadline; ++i) {
        const std::string name = "Customer " + std::to_string(writer) + "-" + std::to_string(i);
        const Page answer = browser.post("/contacts", {{"name", name}, {"type", "CUSTOMER"}});
        if (answer.status != 303 || answer.header("Location") != "/contacts" || flash_level(browser) != "success") {
          failures.add(name, answer);
          continue;
        }
        std::lock_guard lock(confirmed_mutex);
        confirmed_contacts.insert(name);
      }
    });
  }
  std::vector<int> last_confirmed(bank_lines.size(), -1);         // 1 ignored, 0 restored
  for (std::size_t line = 0; line < bank_lines.size(); ++line) {  // ignoring and restoring bank lines
    writers.emplace_back([&, line] {
      Browser browser(server->port());
      const std::string path = "/bank/" + std::to_string(bank_lines[line]);
      for (int i = 0; i < rounds && Clock::now() < deadline; ++i) {
        const bool ignore = i % 2 == 0;
        const Page answer = browser.post(path + (ignore ? "/ignore" : "/restore"), {});
        if (answer.status != 303 || flash_level(browser) != "success") {
          failures.add(path + (ignore ? " ignore" : " restore"), answer);
          continue;
        }
        last_confirmed[line] = ignore ? 1 : 0;
      }
    });
  }
  writers.emplace_back([&] {  // opening the overdue invoices
    Browser browser(server->port());
    for (long long id : overdue) {
      const Page answer = browser.get("/invoices/" + std::to_string(id));
      if (answer.status != 200) failures.add("invoice " + std::to_string(id), answer);
    }
  });
  for (std::thread& writer : writers) writer.join();

  EXPECT_LT(Clock::now(), deadline) << "the writers ran out of time";
  EXPECT_TRUE(failures.seen.empty()) << failures.seen.size() << " failed answers, the first: " << failures.seen.front();
  EXPECT_EQ(5u * rounds, confirmed_entries.size());
  EXPECT_EQ(2u * rounds, confirmed_contacts.size());

  // Every confirmed write is in the books, and the chain still verifies.
  for (long long id : confirmed_entries) {
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE id = " + std::to_string(id) +
                       " AND description LIKE 'Concurrent %'"))
        << "entry " << id;
  }
  {
    db::ConnectionPool pool("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    db::UnitOfWork unit(pool);
    const auto chain = ledger::verify_hash_chain(unit);
    EXPECT_TRUE(chain.integrity_ok);
    EXPECT_EQ(0, chain.broken_links);
  }
  for (const std::string& name : confirmed_contacts) {
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM contacts WHERE name = '" + name + "'")) << name;
  }
  EXPECT_EQ(12, count("SELECT COUNT(*) FROM invoices WHERE status = 'OVERDUE'"));
  for (std::size_t line = 0; line < bank_lines.size(); ++line) {
    ASSERT_NE(-1, last_confirmed[line]);
    EXPECT_EQ(last_confirmed[line], count("SELECT COUNT(*) FROM bank_transactions WHERE is_ignored = 1 AND id = " +
                                          std::to_string(bank_lines[line])))
        << "bank line " << bank_lines[line];
  }
}

TEST_F(ConcurrentWriters, ContactsSavedDuringALargeImportLeaveBothWhole) {
  constexpr int statement_rows = 60'000;  // about 3 MB
  const std::string csv = statement_csv(statement_rows, "Large import");
  std::atomic<bool> importing{true};
  Page import_answer;
  std::string import_flash;
  std::thread import([&] {
    Browser browser(server->port());
    import_answer = upload(browser, csv);
    import_flash = flash_level(browser);
    importing = false;
  });

  // Contacts from the start until the import answers (at most 200), so one lands in each of its
  // steps: reading the file, reading the lines already stored, and storing the new ones.
  Failures failures;
  int saved = 0;
  int tried = 0;
  for (; tried == 0 || (importing && tried < 200); ++tried) {
    Browser browser(server->port());
    const std::string name = "During import " + std::to_string(tried);
    const Page answer = browser.post("/contacts", {{"name", name}, {"type", "SUPPLIER"}});
    if (answer.status == 303 && answer.header("Location") == "/contacts" && flash_level(browser) == "success") {
      ++saved;
    } else {
      failures.add(name, answer);
    }
    std::this_thread::sleep_for(20ms);
  }
  import.join();

  EXPECT_EQ(303, import_answer.status) << import_answer.body.substr(0, 500);
  EXPECT_EQ("/bank", import_answer.header("Location"));
  EXPECT_EQ("success", import_flash);
  EXPECT_EQ(statement_rows, count("SELECT COUNT(*) FROM bank_transactions WHERE description LIKE 'Large import %'"));
  EXPECT_TRUE(failures.seen.empty()) << failures.seen.front();
  EXPECT_EQ(saved, count("SELECT COUNT(*) FROM contacts WHERE name LIKE 'During import %'"));
  EXPECT_EQ(tried, saved);
}

}  // namespace quorva::testing
