// The chart of accounts screens over real HTTP: the grouped list, adding,
// editing, archiving and restoring with their messages, and the refusals.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A fresh set of books for each test: these tests change the chart.
class AccountScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  }

  // The page a POST leads to, with the flash it set.
  Page post_and_follow(Browser& browser, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& fields,
                       const std::string& expected_location) {
    Page answer = browser.post(target, fields);
    EXPECT_EQ(303, answer.status) << target << "\n" << answer.body;
    EXPECT_EQ(expected_location, answer.header("Location")) << target;
    return browser.follow(answer);
  }

  // A column of one account, read straight from the books.
  std::string stored(const std::string& code, const std::string& column) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(books, "SELECT " + column + " FROM accounts WHERE code = ?");
    query.bind(1, code);
    return query.executeStep() ? query.getColumn(0).getString() : "(no account)";
  }

  void edit_books(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec(sql);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
};

const char* success_flash = "flash flash-success";
const char* error_flash = "flash flash-error";

}  // namespace

TEST_F(AccountScreens, ListShowsTheFiveGroupsInChartOrder) {
  Browser browser(server->port());
  Page page = browser.get("/accounts");
  ASSERT_EQ(200, page.status);
  std::size_t last = 0;
  for (const char* group : {"ASSET", "LIABILITY", "EQUITY", "REVENUE", "EXPENSE"}) {
    std::size_t at = page.body.find(std::string("data-type=\"") + group + "\"");
    ASSERT_NE(std::string::npos, at) << group;
    EXPECT_LT(last, at) << group << " is out of order";
    last = at;
  }
  for (const char* text :
       {"Assets", "Liabilities", "Equity", "Income", "Expenses", "Things you own - bank, money owed to you, equipment",
        "Business Bank Account", "Sales &amp; Services", "Owner&#39;s Capital", "Control account"}) {
    EXPECT_TRUE(contains(page.body, text)) << text;
  }
  EXPECT_EQ(35u, occurrences(page.body, "<tr id=\"account-"));
  EXPECT_EQ(7u, occurrences(page.body, "Control account</span>"));
  // Codes sort within each group: 1-1000 comes before 1-1100.
  EXPECT_LT(page.body.find("id=\"account-1-1000\""), page.body.find("id=\"account-1-1100\""));
}

TEST_F(AccountScreens, AddEditArchiveAndRestoreAnAccount) {
  Browser browser(server->port());
  Page form = browser.get("/accounts/new");
  ASSERT_EQ(200, form.status);
  EXPECT_TRUE(contains(form.body, "action=\"/accounts\""));
  EXPECT_TRUE(contains(form.body, "Zero-rated (0%)"));

  Page added = post_and_follow(browser, "/accounts",
                               {{"code", " 6-9100 "},
                                {"name", " Cleaning "},
                                {"type", "EXPENSE"},
                                {"gst_code", "GST"},
                                {"description", "Weekly office clean"}},
                               "/accounts");
  EXPECT_TRUE(contains(added.body, success_flash));
  EXPECT_TRUE(contains(added.body, "Cleaning added to your chart of accounts."));
  EXPECT_TRUE(contains(added.body, "id=\"account-6-9100\""));
  EXPECT_EQ("custom", stored("6-9100", "subtype"));
  EXPECT_EQ("999", stored("6-9100", "sort_order"));

  Page edit = browser.get("/accounts/6-9100/edit");
  ASSERT_EQ(200, edit.status);
  EXPECT_TRUE(contains(edit.body, "action=\"/accounts/6-9100/update\""));
  EXPECT_TRUE(contains(edit.body, "value=\"Cleaning\""));
  EXPECT_TRUE(contains(edit.body, "Weekly office clean"));

  Page updated = post_and_follow(
      browser, "/accounts/6-9100/update",
      {{"name", "Cleaning & Hygiene"}, {"type", "ASSET"}, {"gst_code", "ZERO"}, {"description", ""}}, "/accounts");
  EXPECT_TRUE(contains(updated.body, "Cleaning &amp; Hygiene updated."));
  EXPECT_EQ("ASSET", stored("6-9100", "type"));
  EXPECT_EQ("ZERO", stored("6-9100", "gst_code"));

  Page archived = post_and_follow(browser, "/accounts/6-9100/archive", {}, "/accounts");
  EXPECT_TRUE(contains(archived.body, "Cleaning &amp; Hygiene archived."));
  EXPECT_FALSE(contains(archived.body, "id=\"account-6-9100\"")) << "archived accounts leave the list in use";
  Page everything = browser.get("/accounts?show=all");
  EXPECT_TRUE(contains(everything.body, "id=\"account-6-9100\" data-code=\"6-9100\" class=\"is-archived\""));

  Page restored = post_and_follow(browser, "/accounts/6-9100/restore", {}, "/accounts?show=all");
  EXPECT_TRUE(contains(restored.body, "Cleaning &amp; Hygiene restored."));
  EXPECT_EQ("1", stored("6-9100", "is_active"));
}

TEST_F(AccountScreens, RefusalsSayWhyAndChangeNothing) {
  Browser browser(server->port());
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string location;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/accounts",
       {{"code", "4-1000"}, {"name", "More sales"}},
       "/accounts/new",
       "Account code 4-1000 is already in use."},
      {"/accounts",
       {{"code", "61000"}, {"name", "Odd"}},
       "/accounts/new",
       "Account codes are a band digit, a hyphen and four digits, such as 6-9100."},
      {"/accounts/1-1000/archive",
       {},
       "/accounts",
       "Business Bank Account is a control account and cannot be archived."},
      {"/accounts/3-2000/archive", {}, "/accounts", "Retained Earnings is a control account and cannot be archived."},
  };
  for (const Case& item : cases) {
    Page page = post_and_follow(browser, item.target, item.fields, item.location);
    EXPECT_TRUE(contains(page.body, error_flash)) << item.target;
    EXPECT_TRUE(contains(page.body, item.message)) << item.target;
  }
  EXPECT_EQ("Sales & Services", stored("4-1000", "name"));
  EXPECT_EQ("1", stored("1-1000", "is_active"));
  EXPECT_EQ("(no account)", stored("61000", "name"));

  // A control account takes a new name but keeps its type.
  Page renamed = post_and_follow(browser, "/accounts/2-2000/update",
                                 {{"name", "GST on Sales"}, {"type", "EXPENSE"}, {"gst_code", "EXEMPT"}}, "/accounts");
  EXPECT_TRUE(contains(renamed.body, "GST on Sales updated."));
  EXPECT_EQ("LIABILITY", stored("2-2000", "type"));
  Page control_form = browser.get("/accounts/2-2000/edit");
  EXPECT_TRUE(contains(control_form.body, "<input type=\"hidden\" name=\"type\" value=\"LIABILITY\">"));

  // A type field that names no type makes an expense account.
  post_and_follow(browser, "/accounts", {{"code", "1-3000"}, {"name", "Tools"}, {"type", "ASSETS"}}, "/accounts");
  EXPECT_EQ("EXPENSE", stored("1-3000", "type"));
  EXPECT_EQ("GST", stored("1-3000", "gst_code"));
}

TEST_F(AccountScreens, AddressesAndFormsThatCannotBeRead) {
  Browser browser(server->port());
  Page missing = browser.get("/accounts/9-9999/edit");
  EXPECT_EQ(404, missing.status);
  EXPECT_TRUE(contains(missing.body, "That account does not exist"));
  for (const char* target : {"/accounts/9-9999/update", "/accounts/9-9999/archive", "/accounts/9-9999/restore"}) {
    Page page = browser.post(target, {{"name", "Ghost"}});
    EXPECT_EQ(404, page.status) << target;
    EXPECT_TRUE(contains(page.body, "That account does not exist")) << target;
  }
  // A name is required; blanks are no name.
  for (const auto& fields : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"code", "6-9200"}}, {{"code", "6-9200"}, {"name", "   "}}}) {
    Page page = browser.post("/accounts", fields);
    EXPECT_EQ(400, page.status);
    EXPECT_TRUE(contains(page.body, "Quorva could not read: name."));
  }
  EXPECT_EQ("(no account)", stored("6-9200", "name"));
  // A GST code that does not exist is refused by the database itself.
  Page unknown_gst = browser.post("/accounts", {{"code", "6-9300"}, {"name", "Odd"}, {"gst_code", "NOPE"}});
  EXPECT_EQ(500, unknown_gst.status);
  EXPECT_EQ("(no account)", stored("6-9300", "name"));
}

TEST_F(AccountScreens, SeedingPutsBackMissingStandardAccountsOnly) {
  Browser browser(server->port());
  Page complete = post_and_follow(browser, "/accounts/seed", {}, "/accounts");
  EXPECT_TRUE(contains(complete.body, "Your chart of accounts already has every standard account."));

  edit_books("DELETE FROM accounts WHERE code IN ('6-4000', '6-4100')");
  edit_books("UPDATE accounts SET name = 'Shop Rent' WHERE code = '6-2000'");
  Page two = post_and_follow(browser, "/accounts/seed", {}, "/accounts");
  EXPECT_TRUE(contains(two.body, "2 standard accounts added."));
  EXPECT_EQ("Insurance", stored("6-4000", "name"));
  EXPECT_EQ("Shop Rent", stored("6-2000", "name"));

  edit_books("DELETE FROM accounts WHERE code = '6-9000'");
  Page one = post_and_follow(browser, "/accounts/seed", {}, "/accounts");
  EXPECT_TRUE(contains(one.body, "1 standard account added."));
}

TEST_F(AccountScreens, ReadOnlySignInsSeeTheChartWithoutItsControls) {
  {
    db::ConnectionPool pool("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    db::UnitOfWork unit(pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    auth::set_password(unit, "accountant", "accountant-secret-1");
    settings::set(unit, settings::SettingKey::require_login, "true");
    settings::set(unit, settings::SettingKey::accountant_access, "true");
  }
  Browser accountant(server->port());
  ASSERT_EQ(
      303, accountant
               .post("/login", {{"role", "accountant"}, {"password", "accountant-secret-1"}, {"next_url", "/accounts"}})
               .status);
  Page page = accountant.get("/accounts");
  ASSERT_EQ(200, page.status);
  EXPECT_TRUE(contains(page.body, "Business Bank Account"));
  EXPECT_FALSE(contains(page.body, "data-add-account")) << "the actions block is not drawn for read-only sign-ins";
  EXPECT_TRUE(contains(page.body, "is-read-only")) << "row controls are hidden by the read-only body class";
  Page write = accountant.post("/accounts/6-4000/archive", {});
  EXPECT_EQ(303, write.status);
  EXPECT_EQ("1", stored("6-4000", "is_active"));
}

}  // namespace quorva::testing
