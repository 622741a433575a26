// Sealed packs over real HTTP, on books made through the screens: sealing a month and a GST
// period, verifying them, and then the period moved (posted into, voided in, rewritten and
// deleted from in the database) with each exact reason the packs page gives.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/settings_store.hpp"
#include "document_books.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

using nlohmann::json;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string shown(std::string html) {
  for (auto [from, to] : {std::pair{"&#39;", "'"}, std::pair{"&#34;", "\""}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + 1)) {
      html.replace(at, std::string_view(from).size(), to);
    }
  }
  return html;
}

class Packs : public DocumentBooks {
 protected:
  void SetUp() override {
    DocumentBooks::SetUp();
    // April: a sale, an expense, an invoice and a bill posted; May: one sale.
    record("sale", "115", "2026-04-02", "Counter sale");
    record("expense", "46", "2026-04-03", "Stationery");
    post("/invoices", {{{"Design work", "1", "230"}}}, true, "4-1000");
    post("/bills", {{{"Printing", "1", "69"}}}, true, "6-9000");
    record("sale", "57.50", "2026-05-06", "Market stall");
  }

  long long record(const std::string& type, const std::string& amount, const std::string& date,
                   const std::string& description) {
    Page answer = browser->post("/transactions", {{"type", type},
                                                  {"date", date},
                                                  {"amount", amount},
                                                  {"description", description},
                                                  {"gst_treatment", "inclusive"}});
    EXPECT_EQ(303, answer.status) << answer.body;
    const std::string location = answer.header("Location");
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  // Posts a form of the packs screen; returns the page it leads to, as the user reads it.
  std::string send(const std::string& path, const Fields& fields = {}) {
    Page answer = browser->post(path, fields);
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ("/audit/packs", answer.header("Location"));
    return shown(browser->follow(answer).body);
  }

  std::string seal(const std::string& start, const std::string& end, const std::string& label = "") {
    return send("/audit/packs", {{"start", start}, {"end", end}, {"label", label}, {"note", "  "}});
  }

  std::string verify(long long id) { return send("/audit/packs/" + std::to_string(id) + "/verify"); }

  void change(const std::string& sql) {
    SQLite::Database database((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA foreign_keys = OFF");
    database.exec(sql);
  }

  // One column of one row, as text.
  std::string stored(const std::string& sql) {
    SQLite::Database database((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(database, sql);
    if (!query.executeStep()) return "<none>";
    return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
  }
};

TEST_F(Packs, SealAMonthAndAGstPeriodLinkedToTheirCheckpoints) {
  std::string page = seal("2026-04-01", "2026-04-30");
  const std::string first = stored("SELECT pack_hash FROM audit_packs WHERE id = 1");
  ASSERT_EQ(64u, first.size());
  EXPECT_TRUE(contains(page, "Pack #1 sealed: 4 entries, fingerprint " + first.substr(0, 16) + "\u2026")) << page;
  EXPECT_EQ("Period to 2026-04-30", stored("SELECT label FROM audit_packs WHERE id = 1"));
  EXPECT_EQ("", stored("SELECT previous_pack_hash FROM audit_packs WHERE id = 1"));
  EXPECT_EQ("owner", stored("SELECT created_by FROM audit_packs WHERE id = 1"));
  EXPECT_EQ("", stored("SELECT note FROM audit_packs WHERE id = 1"));  // trimmed

  // The snapshot holds the figures as exact cents text, the entries and the two roots.
  const json sealed = json::parse(stored("SELECT sealed FROM audit_packs WHERE id = 1"));
  const json figures = sealed["figures"];
  const json expected = {{"period", {{"start", "2026-04-01"}, {"end", "2026-04-30"}}},
                         {"entries_in_period", 4},
                         {"income", "300.00"},
                         {"expenses", "100.00"},
                         {"net_profit", "200.00"},
                         {"total_debits", "414.00"},
                         {"total_credits", "414.00"},
                         {"assets", "299.00"},
                         {"liabilities", "99.00"},
                         {"equity", "200.00"},
                         {"bank", "69.00"},
                         {"receivable", "230.00"},
                         {"payable", "69.00"}};
  EXPECT_EQ(expected, figures) << figures.dump(1);
  ASSERT_EQ(4u, sealed["entries"].size());
  EXPECT_EQ(stored("SELECT current_hash FROM journal_entries WHERE id = 4"), sealed["entries"][3]["hash"]);
  EXPECT_EQ(stored("SELECT merkle_root FROM audit_packs WHERE id = 1"), sealed["merkle"]);
  const json chain = json::parse(browser->get("/audit/chain.json").body);
  EXPECT_EQ(sealed["tree"], chain["packs"][0]["tree_root"]);
  EXPECT_EQ(4, std::stoi(stored("SELECT last_entry_id FROM audit_packs WHERE id = 1")));

  // The checkpoint came after the pack: it counts it and carries its fingerprint.
  EXPECT_EQ("1", stored("SELECT packs FROM integrity_checkpoints WHERE id = 1"));
  EXPECT_EQ(first, stored("SELECT last_pack_hash FROM integrity_checkpoints WHERE id = 1"));
  EXPECT_EQ("Sealed pack #1 Period to 2026-04-30", stored("SELECT note FROM integrity_checkpoints WHERE id = 1"));
  EXPECT_EQ("owner", stored("SELECT found_by FROM integrity_checkpoints WHERE id = 1"));
  EXPECT_TRUE(contains(verify(1), "Pack #1 verifies: nothing in it has moved."));

  // A GST period given end first seals the swapped period and links to the first pack.
  page = seal("2026-06-30", "2026-05-01", "GST May–June 2026");
  EXPECT_TRUE(contains(page, "Pack #2 sealed: 1 entries, fingerprint")) << page;
  EXPECT_EQ("2026-05-01", stored("SELECT period_start FROM audit_packs WHERE id = 2"));
  EXPECT_EQ("2026-06-30", stored("SELECT period_end FROM audit_packs WHERE id = 2"));
  EXPECT_EQ("GST May–June 2026", stored("SELECT label FROM audit_packs WHERE id = 2"));
  EXPECT_EQ(first, stored("SELECT previous_pack_hash FROM audit_packs WHERE id = 2"));
  EXPECT_EQ(stored("SELECT checkpoint_hash FROM integrity_checkpoints WHERE id = 1"),
            stored("SELECT previous_checkpoint_hash FROM integrity_checkpoints WHERE id = 2"));
  EXPECT_EQ("2", stored("SELECT packs FROM integrity_checkpoints WHERE id = 2"));
  EXPECT_TRUE(contains(verify(2), "Pack #2 verifies: nothing in it has moved."));

  // An empty period seals and verifies.
  page = seal("2025-01-01", "2025-01-31");
  EXPECT_TRUE(contains(page, "Pack #3 sealed: 0 entries")) << page;
  EXPECT_EQ("<null>", stored("SELECT first_entry_id FROM audit_packs WHERE id = 3"));
  EXPECT_EQ("", stored("SELECT ledger_head_hash FROM audit_packs WHERE id = 3"));
  EXPECT_TRUE(contains(verify(3), "Pack #3 verifies: nothing in it has moved."));
  EXPECT_TRUE(contains(verify(99), "That pack does not exist."));

  // Posting after a period leaves it verifying; the page lists newest first.
  record("sale", "10", "2026-07-01", "July sale");
  page = shown(browser->get("/audit/packs").body);
  EXPECT_LT(page.find("data-pack=\"3\""), page.find("data-pack=\"1\""));
  EXPECT_FALSE(contains(page, "data-verifies=\"false\"")) << page;
}

// Each way a sealed April can move, and the exact verdict the user is shown. Every case seals April
// afresh over the books as the cases before left them, moves it, and verifies that new pack.
TEST_F(Packs, EveryMoveInASealedPeriodIsNamed) {
  const std::string forged(64, 'f');
  const std::string last_in_april =
      "(SELECT MAX(id) FROM journal_entries WHERE status IS NOT 'DRAFT' AND date <= '2026-04-30')";
  // The reason given how many entries April held when it was sealed; "" when the pack verifies.
  using Reason = std::function<std::string(long long)>;
  const Reason moved_count = [](long long sealed) {
    return "a figure in this period has changed; the period held " + std::to_string(sealed) +
           " entries when it was sealed and holds " + std::to_string(sealed + 1) + " now";
  };
  const auto fixed = [](std::string reason) { return Reason([reason](long long) { return reason; }); };
  struct Case {
    const char* what;
    std::function<void()> move;
    Reason reason;
  };
  const std::vector<Case> cases = {
      {"draft refreshed to overdue",
       [&] {
         Page draft = browser->post("/invoices", {{"contact_id", contact},
                                                  {"description", "Quote"},
                                                  {"unit_price", "80"},
                                                  {"date", "2026-04-12"},
                                                  {"due_date", "2026-04-20"}});
         EXPECT_EQ(303, draft.status);
         change("UPDATE invoices SET status = 'OVERDUE' WHERE journal_entry_id IS NULL");
       },
       fixed("")},
      {"posted after", [&] { record("expense", "23", "2026-05-20", "May expense"); }, fixed("")},
      {"posted into", [&] { record("expense", "23", "2026-04-20", "Backdated"); }, moved_count},
      {"voided in", [&] { EXPECT_EQ(303, browser->post("/transactions/1/void", {}).status); }, moved_count},
      {"amount changed",
       [&] {
         change(
             "UPDATE journal_lines SET debit = debit + 1 WHERE journal_entry_id = 2 AND debit > 0;"
             "UPDATE journal_lines SET credit = credit + 1 WHERE id = "
             "(SELECT MIN(id) FROM journal_lines WHERE journal_entry_id = 2 AND credit > 0)");
       },
       fixed("a figure in this period has changed")},
      {"last fingerprint forged",
       [&] { change("UPDATE journal_entries SET current_hash = '" + forged + "' WHERE id = " + last_in_april); },
       fixed("the last entry in the period is not the one that was sealed")},
      {"middle fingerprint forged",
       [&] { change("UPDATE journal_entries SET current_hash = '" + forged + "' WHERE id = 2"); },
       fixed("the sealed information does not reproduce")},
      {"previous link broken",
       [&] {
         change("UPDATE audit_packs SET previous_pack_hash = '" + forged +
                "' WHERE id = (SELECT MAX(id) FROM audit_packs)");
       },
       fixed("the sealed information does not reproduce")},
      {"removed",
       [&] {
         change("DELETE FROM journal_lines WHERE journal_entry_id = 2; DELETE FROM journal_entries WHERE id = 2");
       },
       [](long long sealed) {
         return "a figure in this period has changed; the period held " + std::to_string(sealed) +
                " entries when it was sealed and holds " + std::to_string(sealed - 1) + " now";
       }},
  };
  for (const Case& move : cases) {
    SCOPED_TRACE(move.what);
    seal("2026-04-01", "2026-04-30");
    const std::string id = stored("SELECT MAX(id) FROM audit_packs");
    const long long sealed = std::stoll(stored("SELECT entry_count FROM audit_packs WHERE id = " + id));
    move.move();
    const std::string page = verify(std::stoll(id));
    const std::string reason = move.reason(sealed);
    if (reason.empty()) {
      EXPECT_TRUE(contains(page, "Pack #" + id + " verifies: nothing in it has moved.")) << page;
    } else {
      EXPECT_TRUE(contains(page, "Pack #" + id + " does not verify: " + reason + ".")) << page;
    }
  }
  // The page gives each verdict again, recomputed: the last pack fails with the last reason.
  const std::string page = shown(browser->get("/audit/packs").body);
  EXPECT_TRUE(contains(page, "data-verifies=\"false\"")) << page;
  // The assurance procedure on sealed packs re-verifies them through the same check.
  const std::string paper = shown(browser->get("/audit/working-paper/A12").body);
  EXPECT_TRUE(contains(paper, "FAILS: a figure in this period has changed")) << paper;
  EXPECT_FALSE(contains(paper, "not verified here")) << paper;
}

TEST_F(Packs, TwoSealingsAtOnceLinkAndReadOnlyRolesOnlyVerify) {
  std::thread other([this] {
    Browser second(server->port());
    EXPECT_EQ(303, second.post("/audit/packs", {{"start", "2026-04-01"}, {"end", "2026-04-30"}}).status);
  });
  EXPECT_EQ(303, browser->post("/audit/packs", {{"start", "2026-05-01"}, {"end", "2026-05-31"}}).status);
  other.join();
  EXPECT_EQ(stored("SELECT pack_hash FROM audit_packs WHERE id = 1"),
            stored("SELECT previous_pack_hash FROM audit_packs WHERE id = 2"));
  EXPECT_EQ(stored("SELECT checkpoint_hash FROM integrity_checkpoints WHERE id = 1"),
            stored("SELECT previous_checkpoint_hash FROM integrity_checkpoints WHERE id = 2"));
  EXPECT_EQ(stored("SELECT pack_hash FROM audit_packs WHERE id = 2"),
            stored("SELECT last_pack_hash FROM integrity_checkpoints WHERE id = 2"));

  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    settings::set(unit, "require_login", "true");
    for (const char* role : {"manager", "auditor"}) {
      auth::set_password(unit, role, std::string(role) + "-secret-1");
      settings::set(unit, std::string(role) + "_access", "true");
    }
  }
  for (const char* role : {"auditor", "manager"}) {
    Browser who(server->port());
    ASSERT_EQ(
        303,
        who.post("/login", {{"role", role}, {"password", std::string(role) + "-secret-1"}, {"next_url", "/"}}).status);
    const Page checked = who.post("/audit/packs/1/verify", {});
    EXPECT_EQ("/audit/packs", checked.header("Location")) << role;
    EXPECT_TRUE(contains(shown(who.follow(checked).body), "Pack #1 verifies: nothing in it has moved.")) << role;
    const Page attempt = who.post("/audit/packs", {{"start", "2026-06-01"}, {"end", "2026-06-30"}});
    const bool writes = std::string(role) == "manager";
    EXPECT_EQ(writes ? "/audit/packs" : "/?readonly=1", attempt.header("Location")) << role;
  }
  EXPECT_EQ("manager", stored("SELECT created_by FROM audit_packs WHERE id = 3"));
}

}  // namespace

}  // namespace quorva::testing
