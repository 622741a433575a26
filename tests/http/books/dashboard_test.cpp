// The overview, /health and /api/summary over real HTTP, with the books changed through the
// services (and, for faults, straight in the SQLite file) while the server runs.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

namespace {

using models::EntryType;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ledger::LineInput side(std::string code, std::string_view debit, std::string_view credit) {
  ledger::LineInput line;
  line.account_code = std::move(code);
  line.debit = money::to_decimal(debit);
  line.credit = money::to_decimal(credit);
  return line;
}

class Overview : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }

  long long post(std::string debit_code, std::string credit_code, std::string_view amount,
                 clock::Date date = clock::today()) {
    db::UnitOfWork unit(*pool);
    return ledger::post_entry(unit, date, "Entry", "", EntryType::MANUAL,
                              {side(debit_code, amount, "0"), side(credit_code, "0", amount)})
        .id;
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  nlohmann::json get_json(const std::string& target) {
    Browser browser(server->port());
    Page page = browser.get(target);
    EXPECT_EQ(200, page.status) << target;
    EXPECT_NE(std::string::npos, page.header("Content-Type").find("application/json"));
    return nlohmann::json::parse(page.body);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(Overview, HealthIsPublicAndReportsAnUnbalancedEntryAsOneAction) {
  post("1-1000", "4-1000", "100.00");
  nlohmann::json healthy = get_json("/health");
  EXPECT_EQ(true, healthy["ok"]);
  EXPECT_EQ(0, healthy["actions"]);
  EXPECT_EQ("Quorva", healthy["app"]);
  EXPECT_FALSE(healthy["version"].get<std::string>().empty());

  // Someone edits a line in the file and re-fingerprints it so the chain still holds.
  {
    db::UnitOfWork unit(*pool);
    unit.execute("UPDATE journal_lines SET debit = 90 WHERE debit > 0");
    auto entry = models::load_entry(unit, 1);
    ledger::chain_hash(unit, *entry);
    unit.commit();
  }
  nlohmann::json broken = get_json("/health");
  EXPECT_EQ(false, broken["ok"]);
  EXPECT_EQ(1, broken["actions"]);

  // With password protection on, /health still answers without a session.
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
  }
  set("require_login", "true");
  EXPECT_EQ(false, get_json("/health")["ok"]);
  Browser stranger(server->port());
  EXPECT_EQ(401, stranger.get("/api/summary").status);

  Browser owner(server->port());
  ASSERT_EQ(303, owner.post("/login", {{"role", "owner"}, {"password", "owner-secret-1"}}).status);
  Page overview = owner.get("/");
  EXPECT_TRUE(contains(overview.body, "1 transaction does not balance"));
  EXPECT_TRUE(contains(overview.body, "Entry #1 has $90.00 in and $100.00 out."));
}

TEST_F(Overview, LargeBooksShowThePageFirstAndTheChecksFromTheirOwnAddress) {
  post("1-1000", "4-1000", "100.00");
  Browser owner(server->port());
  Page small = owner.get("/");
  EXPECT_TRUE(contains(small.body, "data-health data-lede")) << "small books: the checks are on the page";
  EXPECT_FALSE(contains(small.body, "data-health-from"));

  // Books whose journal has reached entry 20,000 (one entry with that number is enough to say so).
  {
    db::UnitOfWork unit(*pool);
    unit.execute(
        "INSERT INTO journal_entries (id, date, description, entry_type, status) "
        "VALUES (20000, '2020-01-01', 'Imported', 'MANUAL', 'POSTED')");
    unit.commit();
  }
  Page large = owner.get("/");
  ASSERT_EQ(200, large.status);
  EXPECT_TRUE(contains(large.body, "data-health-from=\"/dashboard/health\""));
  EXPECT_FALSE(contains(large.body, "data-health data-lede"));
  EXPECT_TRUE(contains(large.body, "Checking your books"));

  // The card alone, worked out now: the entry without a fingerprint breaks the audit trail.
  Page card = owner.get("/dashboard/health");
  ASSERT_EQ(200, card.status);
  EXPECT_FALSE(contains(card.body, "<html"));
  EXPECT_TRUE(contains(card.body, "data-lede=\"Something in your books needs attention"));
  EXPECT_TRUE(contains(card.body, "The audit trail has been changed outside Quorva"));
}

TEST_F(Overview, SummaryGivesEveryFigureAsText) {
  post("1-1000", "4-1000", "1150.00");
  post("6-1000", "1-1000", "400.25");
  post("1-1000", "4-1000", "5000.00", clock::add_days(clock::today(), -800));  // two years back: not this year
  nlohmann::json summary = get_json("/api/summary");
  EXPECT_EQ(clock::format_iso(clock::today()), summary["today"]);
  EXPECT_EQ("5749.75", summary["bank_balance"]);
  EXPECT_EQ("1150.00", summary["month_income"]);
  EXPECT_EQ("400.25", summary["month_expenses"]);
  EXPECT_EQ("749.75", summary["month_profit"]);
  EXPECT_EQ("749.75", summary["year_profit"]);
  EXPECT_EQ("5749.75", summary["net_assets"]);
  EXPECT_EQ("0.00", summary["receivable"]);
  EXPECT_EQ("0.00", summary["payable"]);
  EXPECT_EQ("false", summary["gst_registered"]);
  for (const auto& [key, value] : summary.items()) EXPECT_TRUE(value.is_string()) << key;
}

TEST_F(Overview, ChecklistCountsTheFirstStepsDone) {
  Browser owner(server->port());
  auto done = [&](const std::string& body, const std::string& key) {
    return contains(body, "data-checklist-item=\"" + key + "\" data-done=\"true\"");
  };
  Page page = owner.get("/");
  ASSERT_EQ(200, page.status);
  EXPECT_TRUE(contains(page.body, "aria-valuenow=\"25\"")) << "setup finished, nothing else";
  EXPECT_FALSE(done(page.body, "profile"));
  EXPECT_TRUE(done(page.body, "tax"));

  set("company_name", "Harbour Lane Design");
  page = owner.get("/");
  EXPECT_TRUE(contains(page.body, "aria-valuenow=\"50\""));
  EXPECT_TRUE(done(page.body, "profile"));

  post("1-1000", "4-1000", "80.00");
  page = owner.get("/");
  EXPECT_TRUE(contains(page.body, "aria-valuenow=\"75\""));
  EXPECT_TRUE(done(page.body, "first_entry"));

  {
    db::UnitOfWork unit(*pool);
    unit.execute("INSERT INTO contacts (name) VALUES ('Aroha Ltd')");
    unit.commit();
  }
  page = owner.get("/");
  EXPECT_FALSE(contains(page.body, "data-checklist")) << "a finished checklist is not shown";
  EXPECT_TRUE(contains(page.body, "Harbour Lane Design"));
  EXPECT_TRUE(contains(page.body, "Income and expenses, last six months"));
}

}  // namespace quorva::testing
