// Checkpoints, receipts and the chain over real HTTP, on books made through the screens; then the
// books altered in the database behind the program's back, and each alteration named.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

using nlohmann::json;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The page's text as the user reads it: the escapes the templates write, undone.
std::string shown(std::string html) {
  for (auto [from, to] : {std::pair{"&#39;", "'"}, std::pair{"&#34;", "\""}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + 1)) {
      html.replace(at, std::string_view(from).size(), to);
    }
  }
  return html;
}

class Checkpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    {
      db::UnitOfWork unit(*pool);
      settings::set(unit, "company_name", "Tui & Kea Studio");
    }
    browser = std::make_unique<Browser>(server->port());
    record("sale", "115", "2026-04-02", "Counter sale");
    record("expense", "46", "2026-04-03", "Stationery");
    record("sale", "1200", "2026-04-03", "Workshop");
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

  // Records a checkpoint through the screen; returns the page it leads to.
  std::string record_checkpoint(const std::string& note) {
    Page answer = browser->post("/audit/checkpoints", {{"note", note}});
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ("/audit/checkpoints", answer.header("Location"));
    return shown(browser->follow(answer).body);
  }

  // Pastes a receipt; returns the page with the verdict.
  std::string check(const std::string& receipt, Browser* as = nullptr) {
    Browser& who = as ? *as : *browser;
    Page answer = who.post("/audit/checkpoints/check", {{"receipt", receipt}});
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ("/audit/checkpoints", answer.header("Location"));
    return shown(who.follow(answer).body);
  }

  void change(const std::string& sql) {
    SQLite::Database database((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA foreign_keys = OFF");
    database.exec(sql);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
};

const std::string holds =
    "That receipt still describes these books. The record still contains everything this "
    "receipt witnessed (3 entries). Work done since is not covered by it.";

TEST_F(Checkpoints, RecordDownloadPasteBackAndCatchEveryRewrite) {
  std::string page = record_checkpoint("First look");
  const Page verify = browser->get("/audit/verify");
  const json chain = json::parse(verify.body);
  ASSERT_TRUE(chain["integrity_ok"].get<bool>());
  EXPECT_EQ(3, chain["entries"]);
  const json tree = json::parse(browser->get("/audit/chain.json").body);
  EXPECT_TRUE(contains(page, "Checkpoint #1 recorded: 3 entries, fingerprint " +
                                 tree["merkle_root"].get<std::string>().substr(0, 16) + "\u2026"))
      << page;
  page = record_checkpoint("Second\r\nlook");
  EXPECT_TRUE(contains(page, "The log of checks verifies")) << page;
  EXPECT_TRUE(contains(page, "Witnessed today"));
  EXPECT_TRUE(contains(page, "Second look"));  // the line break went at input

  const Page text = browser->get("/audit/checkpoints/2/receipt.txt");
  ASSERT_EQ(200, text.status);
  EXPECT_EQ("text/plain; charset=utf-8", text.header("Content-Type"));
  EXPECT_EQ("attachment; filename=\"quorva-receipt-2.txt\"", text.header("Content-Disposition"));
  EXPECT_EQ(0u,
            text.body.find("Quorva integrity receipt\n------------------------\nBusiness       Tui & Kea Studio\n"));
  const Page data = browser->get("/audit/checkpoints/2/receipt.json");
  ASSERT_EQ(200, data.status);
  const json receipt = json::parse(data.body);
  EXPECT_EQ("quorva.integrity.receipt", receipt["kind"]);
  EXPECT_EQ(2, receipt["checkpoint"]);
  EXPECT_EQ(tree["merkle_root"], receipt["merkle_root"]);
  EXPECT_EQ(404, browser->get("/audit/checkpoints/9/receipt.txt").status);
  EXPECT_EQ(404, browser->get("/audit/checkpoints/9/receipt.json").status);

  EXPECT_TRUE(contains(check(text.body), holds));
  EXPECT_TRUE(contains(check(data.body), holds));
  const std::string email =
      "Kia ora Sam,\n\nAs promised, the receipt from this morning:\n\n" + text.body + "\n\nNgā mihi,\nAroha";
  EXPECT_TRUE(contains(check(email), holds));
  EXPECT_TRUE(contains(check("Just a note with no receipt in it."), "That is not a Quorva integrity receipt."));

  // Work done since does not spoil the receipt.
  record("sale", "80", "2026-04-04", "Later sale");
  EXPECT_TRUE(contains(check(text.body), holds));

  // One line's amount changed behind the program's back.
  change("UPDATE journal_lines SET debit = 999.00 WHERE id = (SELECT MIN(id) FROM journal_lines WHERE debit > 0)");
  EXPECT_TRUE(contains(check(text.body),
                       "The entries the receipt covers no longer hash to the Merkle root it records. "
                       "The record has been rewritten since this receipt was issued."));
  page = shown(browser->get("/audit/checkpoints").body);
  EXPECT_TRUE(
      contains(page, "checkpoint 1: the entries the checkpoint witnessed no longer hash to the root it recorded"))
      << page;
  change("UPDATE journal_lines SET debit = 115.00 WHERE debit = 999.00");
  EXPECT_TRUE(contains(check(text.body), holds));

  // One current_hash forged on the entry the receipt ends with.
  change("UPDATE journal_entries SET current_hash = '" + std::string(64, 'f') + "' WHERE id = 3");
  EXPECT_TRUE(contains(check(text.body),
                       "Entry #3 is where the receipt's last entry should be, and its fingerprint is "
                       "different. The record has been rewritten since this receipt was issued."));
  EXPECT_FALSE(json::parse(browser->get("/audit/verify").body)["integrity_ok"].get<bool>());

  // The last entries deleted.
  change("DELETE FROM journal_lines WHERE journal_entry_id >= 3; DELETE FROM journal_entries WHERE id >= 3");
  EXPECT_TRUE(contains(check(data.body),
                       "The receipt covers 3 entries and the record holds 2. The record is shorter "
                       "than the copy you were given."));

  // A checkpoint's note edited in the database.
  change("UPDATE integrity_checkpoints SET note = 'Edited later' WHERE id = 1");
  page = shown(browser->get("/audit/checkpoints").body);
  EXPECT_TRUE(contains(page, "checkpoint 1 does not match its own fingerprint")) << page;
  EXPECT_TRUE(contains(page, "The log of checks does not verify"));
}

TEST_F(Checkpoints, RecordingOnABrokenChainIsReportedAndTooLargeAPasteRefused) {
  // Entry 2 no longer matches its fingerprint, and entry 3 no longer links to it.
  change("UPDATE journal_entries SET current_hash = '" + std::string(64, 'e') + "' WHERE id = 2");
  const std::string page = record_checkpoint("");
  EXPECT_TRUE(contains(page, "Checkpoint #1 recorded 2 broken links. The record does not verify.")) << page;
  EXPECT_TRUE(contains(check(std::string(70 * 1024, 'x')), "That is too long to be a Quorva integrity receipt"));
}

TEST_F(Checkpoints, ReadOnlyRolesCheckReceiptsButDoNotRecord) {
  record_checkpoint("Owner's witness");
  const std::string receipt = browser->get("/audit/checkpoints/1/receipt.txt").body;
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    settings::set(unit, "require_login", "true");
    for (const char* role : {"manager", "accountant", "auditor"}) {
      auth::set_password(unit, role, std::string(role) + "-secret-1");
      settings::set(unit, std::string(role) + "_access", "true");
    }
  }
  for (const char* role : {"accountant", "auditor", "manager"}) {
    Browser who(server->port());
    ASSERT_EQ(
        303,
        who.post("/login", {{"role", role}, {"password", std::string(role) + "-secret-1"}, {"next_url", "/"}}).status);
    EXPECT_TRUE(contains(check(receipt, &who), holds)) << role;
    const Page attempt = who.post("/audit/checkpoints", {{"note", "by " + std::string(role)}});
    ASSERT_EQ(303, attempt.status) << role;
    const bool writes = std::string(role) == "manager";
    EXPECT_EQ(writes ? "/audit/checkpoints" : "/?readonly=1", attempt.header("Location")) << role;
    EXPECT_EQ(200, who.get("/audit/checkpoints").status) << role;
    EXPECT_EQ(200, who.get("/audit/chain").status) << role;
  }
}

TEST_F(Checkpoints, TheChainAsDataAndSingleEntryProofs) {
  const long long mistake = record("expense", "20", "2026-04-05", "Charged twice");
  ASSERT_EQ(303, browser->post("/transactions/" + std::to_string(mistake) + "/void", {{"reason", "Twice"}}).status);
  json data = json::parse(browser->get("/audit/chain.json").body);
  EXPECT_EQ(5, data["total"]);
  EXPECT_EQ(5u, data["blocks"].size());
  EXPECT_EQ(std::string(64, '0'), data["genesis"]);
  EXPECT_EQ(data["merkle_root"], data["tree_root"]);
  EXPECT_TRUE(data["integrity_ok"].get<bool>());
  EXPECT_TRUE(data["first_break"].is_null());
  ASSERT_EQ(3u, data["days"].size());  // the reversal shares its entry's date
  EXPECT_EQ("2026-04-03", data["days"][1]["date"]);
  EXPECT_EQ(2, data["days"][1]["count"]);
  EXPECT_EQ(1246.0, data["days"][1]["amount"].get<double>());
  const json& first = data["blocks"][0];
  EXPECT_EQ(115.0, first["amount"].get<double>());
  EXPECT_TRUE(first["invoice"].is_null());
  EXPECT_EQ("VOID", data["blocks"][3]["status"]);
  EXPECT_EQ(mistake, data["blocks"][4]["reversal_of"]);
  EXPECT_EQ((json{"MANUAL", "REVERSAL"}), data["types"]);

  struct Limit {
    std::string query;
    std::size_t blocks;
  };
  for (const Limit& limit : {Limit{"limit=0", 1}, Limit{"limit=5000", 5}, Limit{"limit=2", 2}, Limit{"limit=x", 5},
                             Limit{"start=2026-04-03&end=2026-04-03", 2}, Limit{"start=nonsense", 5},
                             Limit{"kind=REVERSAL", 1}, Limit{"user=nobody", 0}}) {
    EXPECT_EQ(limit.blocks, json::parse(browser->get("/audit/chain.json?" + limit.query).body)["blocks"].size())
        << limit.query;
  }

  const Page proof = browser->get("/audit/chain/proof/3.json");
  ASSERT_EQ(200, proof.status);
  const json answer = json::parse(proof.body);
  EXPECT_TRUE(answer["found"].get<bool>());
  EXPECT_TRUE(answer["verified"].get<bool>());
  EXPECT_EQ(2, answer["index"]);
  EXPECT_EQ(data["merkle_root"], answer["root"]);
  EXPECT_EQ(data["blocks"][2]["record_hash"], answer["entry_hash"]);
  const Page missing = browser->get("/audit/chain/proof/99.json");
  EXPECT_EQ(404, missing.status);
  EXPECT_EQ("No entry with that number is part of the record. If it was deleted, it is not here to be proved either.",
            json::parse(missing.body)["reason"]);
  EXPECT_EQ(404, browser->get("/audit/chain/proof/abc.json").status);

  // A link broken and content altered on one entry: both flags fall, and its day is broken.
  change("UPDATE journal_entries SET previous_hash = 'x', description = 'Changed' WHERE id = 2");
  data = json::parse(browser->get("/audit/chain.json").body);
  EXPECT_FALSE(data["blocks"][1]["linked"].get<bool>());
  EXPECT_FALSE(data["blocks"][1]["verified"].get<bool>());
  EXPECT_TRUE(data["days"][1]["broken"].get<bool>());
  EXPECT_FALSE(data["days"][0]["broken"].get<bool>());
  EXPECT_FALSE(data["integrity_ok"].get<bool>());
  EXPECT_EQ(data["details"][0], data["first_break"]);
  const std::string page = browser->get("/audit/chain").body;
  EXPECT_TRUE(contains(page, "data-chain-ok=\"false\"")) << page;
}

}  // namespace
}  // namespace quorva::testing
