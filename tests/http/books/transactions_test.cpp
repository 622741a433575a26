// The transaction screens over real HTTP: recording with GST, the amount limits, voiding and
// correcting (read back with the ledger service on the database file), entries of documents,
// read-only sign-ins, addresses that name no entry, and the list's search, type filter and pages.

#include <gtest/gtest.h>

#include <thread>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using models::EntryStatus;
using models::EntryType;
using models::JournalEntry;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

const char* success_flash = "flash flash-success";
const char* error_flash = "flash flash-error";

Fields transaction(const std::string& type, const std::string& amount, const std::string& description = "Widgets",
                   Fields extra = {}) {
  Fields fields = {{"type", type}, {"date", "2026-04-02"}, {"amount", amount}, {"description", description}};
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

// One line as the tests expect it: account, debit, credit, tax code.
struct Line {
  std::string code;
  double debit;
  double credit;
  std::string tax_code;
};

class TransactionScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  // Posts the form and expects the new entry's page; returns its id.
  long long record(Browser& browser, const Fields& fields) {
    Page answer = browser.post("/transactions", fields);
    EXPECT_EQ(303, answer.status) << answer.body;
    const std::string location = answer.header("Location");
    EXPECT_EQ(0u, location.rfind("/transactions/", 0)) << location;
    Page shown = browser.follow(answer);
    EXPECT_TRUE(contains(shown.body, "Transaction recorded.")) << location;
    return std::stoll(location.substr(std::string("/transactions/").size()));
  }

  // A refused POST: the address it sends the user back to, and the message on the next page.
  void expect_refusal(Browser& browser, const std::string& target, const Fields& fields, const std::string& location,
                      const std::string& message) {
    Page answer = browser.post(target, fields);
    ASSERT_EQ(303, answer.status) << target << "\n" << answer.body;
    EXPECT_EQ(location, answer.header("Location")) << target;
    // The flash travels in a cookie; the list shows it whatever page the redirect names.
    Page next = browser.get("/transactions");
    EXPECT_TRUE(contains(next.body, error_flash)) << target;
    EXPECT_TRUE(contains(next.body, message)) << target << ": " << message;
  }

  JournalEntry entry(long long id) {
    db::UnitOfWork unit(*pool);
    std::optional<JournalEntry> found = models::load_entry(unit, id);
    EXPECT_TRUE(found.has_value()) << "no entry " << id;
    return found.value_or(JournalEntry{});
  }

  void expect_lines(long long id, const std::vector<Line>& expected) {
    const JournalEntry stored = entry(id);
    ASSERT_EQ(expected.size(), stored.lines.size()) << "entry " << id;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].code, stored.lines[i].account_code) << "entry " << id << " line " << i + 1;
      EXPECT_DOUBLE_EQ(expected[i].debit, stored.lines[i].debit) << "entry " << id << " line " << i + 1;
      EXPECT_DOUBLE_EQ(expected[i].credit, stored.lines[i].credit) << "entry " << id << " line " << i + 1;
      EXPECT_EQ(expected[i].tax_code, stored.lines[i].tax_code) << "entry " << id << " line " << i + 1;
    }
  }

  long long entry_count() {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM journal_entries");
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  bool chain_verifies() {
    db::UnitOfWork unit(*pool);
    return ledger::verify_hash_chain(unit).integrity_ok;
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(TransactionScreens, RecordsWithGstSplitOutInTheRightOrder) {
  set("gst_registered", "true");
  Browser browser(server->port());
  Page form = browser.get("/transactions/new?type=sale");
  ASSERT_EQ(200, form.status);
  EXPECT_TRUE(contains(form.body, "value=\"sale\" checked"));
  EXPECT_TRUE(contains(form.body, "Money received from a customer"));
  EXPECT_TRUE(contains(browser.get("/transactions/new?type=nonsense").body, "value=\"expense\" checked"));

  const long long expense = record(browser, transaction("expense", "115.00", "Printer paper"));
  expect_lines(expense, {{"6-9000", 100, 0, "GST"}, {"2-2100", 15, 0, "GST"}, {"1-1000", 0, 115, "GST"}});
  EXPECT_EQ(EntryType::MANUAL, entry(expense).entry_type);
  EXPECT_EQ("owner", entry(expense).created_by);

  const long long sale = record(browser, transaction("sale", "100", "Web design", {{"gst_treatment", "exclusive"}}));
  expect_lines(sale, {{"1-1000", 115, 0, "GST"}, {"4-1000", 0, 100, "GST"}, {"2-2000", 0, 15, "GST"}});

  // A zero-rated sale keeps its code, so it still counts as a sale for GST.
  const long long export_sale = record(browser, transaction("sale", "80", "Export", {{"tax_code", "ZERO"}}));
  expect_lines(export_sale, {{"1-1000", 80, 0, "ZERO"}, {"4-1000", 0, 80, "ZERO"}});

  Page view = browser.get("/transactions/" + std::to_string(expense));
  ASSERT_EQ(200, view.status);
  for (const char* text : {"Printer paper", "General Expenses", "GST Paid on Purchases", "Business Bank Account",
                           "115.00", "data-correct"}) {
    EXPECT_TRUE(contains(view.body, text)) << text;
  }
}

TEST_F(TransactionScreens, AmountLimitsAndUnreadableValues) {
  Browser browser(server->port());
  const long long largest = record(browser, transaction("expense", "1,000,000,000"));
  expect_lines(largest, {{"6-9000", 1e9, 0, "EXEMPT"}, {"1-1000", 0, 1e9, "EXEMPT"}});

  expect_refusal(browser, "/transactions", transaction("capital", "1000000000.01"), "/transactions/new?type=capital",
                 "Enter an amount below $1,000,000,000.");
  expect_refusal(browser, "/transactions", transaction("sale", "twelve"), "/transactions/new?type=sale",
                 "Enter an amount greater than zero.");
  expect_refusal(browser, "/transactions", transaction("expense", "10", "", {{"debit_account", "9-9999"}}),
                 "/transactions/new?type=expense", "There is no account called 9-9999.");
  EXPECT_EQ(1, entry_count());

  Page missing = browser.post("/transactions", {{"type", "expense"}, {"date", "2026-04-02"}});
  EXPECT_EQ(400, missing.status);
  EXPECT_TRUE(contains(missing.body, "Quorva could not read: amount."));

  // A date that cannot be read is refused, never replaced by today; a date left empty is today.
  const std::string unreadable = "That is not a real transaction date. Check the date and try again.";
  for (const char* date : {"31/02/2026", "2026-02-30", "yesterday", "2026-13-01"}) {
    expect_refusal(browser, "/transactions", {{"type", "expense"}, {"date", date}, {"amount", "5"}},
                   "/transactions/new?type=expense", unreadable);
  }
  const std::string correct = "/transactions/" + std::to_string(largest);
  expect_refusal(browser, correct + "/update", {{"type", "expense"}, {"date", "31/02/2026"}, {"amount", "7"}},
                 correct + "/edit", unreadable);
  EXPECT_EQ(EntryStatus::POSTED, entry(largest).status);
  EXPECT_EQ(1, entry_count());
  const long long undated = record(browser, {{"type", "expense"}, {"date", " "}, {"amount", "5"}});
  EXPECT_EQ(clock::today(), entry(undated).date);
}

TEST_F(TransactionScreens, VoidingPostsAReversalAndKeepsTheChain) {
  Browser browser(server->port());
  const long long id = record(browser, transaction("gst_free", "42.50", "Bank fee"));
  const std::string path = "/transactions/" + std::to_string(id);

  Page voided = browser.post(path + "/void", {{"reason", "Charged twice"}});
  ASSERT_EQ(303, voided.status);
  EXPECT_EQ(path, voided.header("Location"));
  Page shown = browser.follow(voided);
  EXPECT_TRUE(contains(shown.body, success_flash));
  EXPECT_TRUE(contains(shown.body, "Entry #" + std::to_string(id) + " voided and reversed."));
  EXPECT_TRUE(contains(shown.body, "Charged twice"));
  EXPECT_FALSE(contains(shown.body, "data-correct")) << "a void entry cannot be corrected";

  EXPECT_EQ(EntryStatus::VOID, entry(id).status);
  const JournalEntry reversal = entry(id + 1);
  EXPECT_EQ(EntryType::REVERSAL, reversal.entry_type);
  EXPECT_EQ(std::optional<long long>(id), reversal.reversal_of_id);
  expect_lines(id + 1, {{"6-8000", 0, 42.5, "EXEMPT"}, {"1-1000", 42.5, 0, "EXEMPT"}});
  EXPECT_TRUE(chain_verifies());

  expect_refusal(browser, path + "/void", {}, path, "That entry is already void.");
  Page edit = browser.get(path + "/edit");
  EXPECT_EQ(303, edit.status);
  EXPECT_EQ(path, edit.header("Location"));
  EXPECT_TRUE(contains(browser.follow(edit).body, "That entry can no longer be edited."));
  expect_refusal(browser, path + "/update", transaction("expense", "5"), path,
                 "That transaction can no longer be edited.");
  EXPECT_EQ(2, entry_count());
}

TEST_F(TransactionScreens, CorrectingPostsAVoidAndANewEntry) {
  set("gst_registered", "true");
  Browser browser(server->port());
  const long long id = record(browser, transaction("expense", "115", "Toner", {{"reference", "R-88"}}));
  const std::string path = "/transactions/" + std::to_string(id);

  Page edit = browser.get(path + "/edit");
  ASSERT_EQ(200, edit.status);
  EXPECT_TRUE(contains(edit.body, "action=\"" + path + "/update\""));
  EXPECT_TRUE(contains(edit.body, "value=\"expense\" checked")) << "an expense is corrected as an expense";
  EXPECT_TRUE(contains(edit.body, "value=\"115.00\""));
  EXPECT_TRUE(contains(edit.body, "value=\"R-88\""));
  EXPECT_FALSE(contains(edit.body, "data-inexact"));

  expect_refusal(browser, path + "/update", transaction("expense", "0"), path + "/edit",
                 "Enter an amount greater than zero.");
  EXPECT_EQ(1, entry_count());

  Page corrected = browser.post(path + "/update", transaction("expense", "230", "Toner, two boxes"));
  ASSERT_EQ(303, corrected.status);
  const long long replacement = id + 2;
  EXPECT_EQ("/transactions/" + std::to_string(replacement), corrected.header("Location"));
  EXPECT_TRUE(contains(browser.follow(corrected).body, "Corrected. Entry #" + std::to_string(id) +
                                                           " was reversed and #" + std::to_string(replacement) +
                                                           " replaces it."));
  EXPECT_EQ(3, entry_count());
  EXPECT_EQ(EntryStatus::VOID, entry(id).status);
  EXPECT_EQ("Corrected by the owner", entry(id).void_reason);
  EXPECT_EQ(EntryType::REVERSAL, entry(id + 1).entry_type);
  expect_lines(replacement, {{"6-9000", 200, 0, "GST"}, {"2-2100", 30, 0, "GST"}, {"1-1000", 0, 230, "GST"}});
  EXPECT_TRUE(chain_verifies());

  // An account archived since still shows in the correction form, so saving keeps it.
  const long long levy = record(browser, transaction("expense", "57.50", "ACC levy", {{"debit_account", "6-4100"}}));
  {
    db::UnitOfWork unit(*pool);
    unit.execute("UPDATE accounts SET is_active = 0 WHERE code = '6-4100'");
    unit.commit();
  }
  Page levy_edit = browser.get("/transactions/" + std::to_string(levy) + "/edit");
  EXPECT_TRUE(
      contains(levy_edit.body, "value=\"6-4100\" data-gst-code=\"GST\" selected>6-4100  ACC Levies (archived)"));
}

TEST_F(TransactionScreens, SimultaneousClicksVoidOnceAndKeepTheChain) {
  Browser browser(server->port());
  const long long id = record(browser, transaction("expense", "10"));
  const std::string target = "/transactions/" + std::to_string(id) + "/void";

  // Six tabs press Void at once, while two others record transactions.
  std::vector<Page> answers(6);
  std::vector<std::thread> clicks;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    clicks.emplace_back([&, i] { answers[i] = Browser(server->port()).post(target, {{"reason", "twice"}}); });
  }
  for (int i = 0; i < 2; ++i) {
    clicks.emplace_back([&] {
      Browser tab(server->port());
      for (int n = 0; n < 5; ++n) tab.post("/transactions", transaction("sale", "20"));
    });
  }
  for (std::thread& click : clicks) click.join();

  for (const Page& answer : answers) EXPECT_EQ(303, answer.status) << answer.body;
  EXPECT_EQ(1 + 1 + 10, entry_count()) << "one reversal, ten sales";
  EXPECT_TRUE(chain_verifies());
}

TEST_F(TransactionScreens, EntriesOfDocumentsAreSentToTheirDocument) {
  long long payment = 0;
  long long reversal = 0;
  {
    db::UnitOfWork unit(*pool);
    ledger::LineInput bank{.account_code = "1-1000", .debit = money::to_decimal("57.50")};
    ledger::LineInput debtors{.account_code = "1-1100", .credit = money::to_decimal("57.50")};
    auto pay = [&] {
      return ledger::post_entry(unit, clock::today(), "Payment received", "", EntryType::PAYMENT, {bank, debtors},
                                "owner", true, 12)
          .id;
    };
    payment = pay();
    reversal = ledger::void_entry(unit, pay(), "Bounced").id;  // names no document itself
  }
  Browser browser(server->port());
  for (long long id : {payment, reversal}) {
    const std::string path = "/transactions/" + std::to_string(id);
    const std::string message = "Entry #" + std::to_string(id) +
                                " belongs to invoice or bill #12. Reverse the payment or void the document from the "
                                "invoice page so the document and the ledger stay in step.";
    expect_refusal(browser, path + "/void", {}, "/invoices/12", message);
    expect_refusal(browser, path + "/update", transaction("sale", "57.50"), "/invoices/12", message);
    Page edit = browser.get(path + "/edit");
    EXPECT_EQ(303, edit.status);
    EXPECT_EQ("/invoices/12", edit.header("Location"));
    Page view = browser.get(path);
    EXPECT_FALSE(contains(view.body, "data-void")) << "no void button on a document's entry";
    EXPECT_TRUE(contains(view.body, "href=\"/invoices/12\""));
  }
  EXPECT_EQ(3, entry_count());
  EXPECT_EQ(EntryStatus::POSTED, entry(payment).status);
  EXPECT_EQ(EntryStatus::POSTED, entry(reversal).status);
}

TEST_F(TransactionScreens, ReadOnlySignInsCannotPost) {
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    auth::set_password(unit, "accountant", "accountant-secret-1");
  }
  set("require_login", "true");
  set("accountant_access", "true");
  Browser accountant(server->port());
  ASSERT_EQ(303, accountant
                     .post("/login",
                           {{"role", "accountant"}, {"password", "accountant-secret-1"}, {"next_url", "/transactions"}})
                     .status);
  Page list = accountant.get("/transactions");
  ASSERT_EQ(200, list.status);
  EXPECT_FALSE(contains(list.body, "data-new-transaction")) << "no write controls for a read-only sign-in";

  Page refused = accountant.post("/transactions", transaction("expense", "10"));
  EXPECT_EQ(303, refused.status);
  EXPECT_EQ("/?readonly=1", refused.header("Location"));
  EXPECT_EQ(0, entry_count());
}

TEST_F(TransactionScreens, AddressesThatNameNoEntry) {
  Browser browser(server->port());
  Page huge = browser.get("/transactions/99999999999999999999");
  EXPECT_EQ(404, huge.status);
  EXPECT_TRUE(contains(huge.body, "That number is out of range"));
  EXPECT_EQ(404, browser.post("/transactions/99999999999999999999/void", {}).status);

  for (const char* path : {"/transactions/4242", "/transactions/4242/edit"}) {
    Page missing = browser.get(path);
    EXPECT_EQ(404, missing.status) << path;
    EXPECT_TRUE(contains(missing.body, "That transaction does not exist")) << path;
  }
  EXPECT_EQ(404, browser.post("/transactions/4242/void", {}).status);
  EXPECT_EQ(404, browser.post("/transactions/4242/update", transaction("expense", "5")).status);
}

TEST_F(TransactionScreens, ListSearchesFiltersAndPages) {
  {
    db::UnitOfWork unit(*pool);
    auto post = [&](EntryType type, std::string description, std::string reference, int day_of_month) {
      ledger::LineInput out{.account_code = "6-9000", .debit = money::to_decimal("10")};
      ledger::LineInput bank{.account_code = "1-1000", .credit = money::to_decimal("10")};
      clock::Date date{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{unsigned(day_of_month)}};
      ledger::post_entry(unit, date, description, reference, type, {out, bank}, "owner", /*commit=*/false);
    };
    for (int i = 0; i < 203; ++i) post(EntryType::MANUAL, "Stationery " + std::to_string(i), "", 1 + i % 28);
    post(EntryType::BANK, "Coffee beans", "", 2);
    post(EntryType::BANK, "Office RENT", "", 3);
    post(EntryType::MANUAL, "Lease", "RENT-07", 4);
    unit.commit();
  }
  Browser browser(server->port());
  Page first = browser.get("/transactions");
  ASSERT_EQ(200, first.status);
  EXPECT_EQ(200u, occurrences(first.body, "<tr data-entry="));
  EXPECT_TRUE(contains(first.body, "Showing 200 entries of 206."));
  EXPECT_FALSE(contains(first.body, "data-page=\"newer\""));
  const std::size_t older_at = first.body.find("href=\"/transactions?older_than=");
  ASSERT_NE(std::string::npos, older_at);
  const std::string older = first.body.substr(older_at + 6, first.body.find('"', older_at + 6) - older_at - 6);

  Page second = browser.get(older);
  ASSERT_EQ(200, second.status);
  EXPECT_EQ(6u, occurrences(second.body, "<tr data-entry="));
  EXPECT_TRUE(contains(second.body, "data-page=\"newer\""));
  EXPECT_FALSE(contains(second.body, "data-page=\"older\""));

  Page rent = browser.get("/transactions?q=rent");
  EXPECT_EQ(2u, occurrences(rent.body, "<tr data-entry="));
  EXPECT_TRUE(contains(rent.body, "Office RENT"));
  EXPECT_TRUE(contains(rent.body, "RENT-07"));
  EXPECT_TRUE(contains(rent.body, "value=\"rent\""));

  Page bank = browser.get("/transactions?kind=BANK");
  EXPECT_EQ(2u, occurrences(bank.body, "<tr data-entry="));
  EXPECT_TRUE(contains(bank.body, "<option value=\"BANK\" selected>Bank</option>"));
  EXPECT_EQ(1u, occurrences(browser.get("/transactions?kind=BANK&q=rent").body, "<tr data-entry="));
  EXPECT_TRUE(contains(browser.get("/transactions?q=nothing-like-this").body, "Nothing matches"));
}

}  // namespace quorva::testing
