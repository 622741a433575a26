// The settings screen over real HTTP: each tab's form saves or refuses with nothing stored, the
// owner's password and the other roles' sign-ins with their sessions, the backup, and the log
// and diagnostics downloads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using Fields = std::vector<std::pair<std::string, std::string>>;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }
  std::string setting(std::string_view key) {
    db::UnitOfWork unit(*pool);
    return settings::get(unit, key);
  }

  // Posts a form and checks that it comes back to its tab; returns the message shown there.
  PageFlash post(Browser& browser, const std::string& path, const Fields& fields, const std::string& tab) {
    Page answer = browser.post(path, fields);
    EXPECT_EQ(303, answer.status) << path;
    EXPECT_EQ("/settings?tab=" + tab, answer.header("Location")) << path;
    Page page = browser.follow(answer);
    EXPECT_EQ(200, page.status) << path;
    EXPECT_TRUE(contains(page.body, "data-settings-tab=\"" + tab + "\"")) << path;
    return flash_on(page);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(Settings, EveryTabOpensAndAnUnknownTabShowsTheBusinessTab) {
  Browser owner(server->port());
  for (const std::string tab : {"business", "tax", "invoicing", "data", "logs", "security", "about"}) {
    Page page = owner.get("/settings?tab=" + tab);
    EXPECT_EQ(200, page.status) << tab;
    EXPECT_TRUE(contains(page.body, "data-settings-tab=\"" + tab + "\"")) << tab;
    EXPECT_TRUE(contains(page.body, "aria-current=\"page\" data-tab=\"" + tab + "\"")) << tab;
  }
  for (const std::string target : {"/settings", "/settings?tab=nope", "/settings?tab=assistant"}) {
    Page page = owner.get(target);
    EXPECT_EQ(200, page.status) << target;
    EXPECT_TRUE(contains(page.body, "data-settings-tab=\"business\"")) << target;
  }
}

TEST_F(Settings, EachFormSavesWhatItMayAndRefusesTheRestWithNothingStored) {
  struct Case {
    std::string path, tab;
    Fields fields;
    std::string level, message;
    std::vector<std::pair<std::string, std::string>> stored;  // settings afterwards
  };
  const std::string long_terms(320, 't');
  const std::vector<Case> cases = {
      {"/settings/business",
       "business",
       {{"company_name", "  Harbour Lane Design "},
        {"company_gst_number", " 123-456-789 "},
        {"company_address", " 12 Harbour Lane\nNelson "},
        {"business_type", "mixed"}},
       "success",
       "Business details saved.",
       {{"company_name", "Harbour Lane Design"},
        {"company_gst_number", "123-456-789"},
        {"company_address", "12 Harbour Lane\nNelson"},
        {"business_type", "mixed"}}},
      {"/settings/tax",
       "tax",
       {{"gst_registered", "on"},
        {"gst_registered_from", " 2025-04-01 "},
        {"gst_filing_frequency", "monthly"},
        {"gst_accounting_basis", "payments"},
        {"balance_month", "2"},
        {"balance_day", "29"}},
       "success",
       "Tax settings saved.",
       {{"gst_registered", "true"},
        {"gst_registered_from", "2025-04-01"},
        {"gst_filing_frequency", "monthly"},
        {"gst_accounting_basis", "payments"},
        {"tax_year_end_month", "2"},
        {"tax_year_end_day", "29"}}},
      {"/settings/tax",
       "tax",
       {{"gst_registered", "false"}, {"balance_month", "2"}, {"balance_day", "30"}},
       "error",
       "Day 30 does not exist in month 2. Choose a real balance date.",
       {{"gst_registered", "true"}, {"tax_year_end_day", "29"}}},
      {"/settings/tax",
       "tax",
       {{"balance_month", "13"}},
       "error",
       "The balance date month must be between 1 and 12.",
       {{"tax_year_end_month", "2"}}},
      {"/settings/tax",
       "tax",
       {{"gst_registered_from", "soon"}, {"balance_month", "6"}, {"balance_day", "30"}},
       "error",
       "The GST registration date must be a real date.",
       {{"tax_year_end_month", "2"}}},
      {"/settings/tax",
       "tax",
       {{"balance_month", "June"}, {"balance_day", "x"}},
       "success",
       "Tax settings saved.",
       {{"tax_year_end_month", "3"}, {"tax_year_end_day", "31"}, {"gst_registered", "false"}}},
      {"/settings/invoicing",
       "invoicing",
       {{"invoice_prefix", " abcdefghijkl "},
        {"invoice_due_days", "0"},
        {"invoice_payment_terms", long_terms},
        {"invoice_footer", "  Ngā mihi  "}},
       "success",
       "Invoice settings saved.",
       {{"invoice_prefix", "ABCDEFGHIJ"},
        {"invoice_due_days", "0"},
        {"invoice_payment_terms", std::string(300, 't')},
        {"invoice_footer", "Ngā mihi"}}},
      {"/settings/invoicing",
       "invoicing",
       {{"invoice_prefix", "NEW"}, {"invoice_due_days", "366"}},
       "error",
       "Invoice due days must be between 0 and 365.",
       {{"invoice_prefix", "ABCDEFGHIJ"}, {"invoice_due_days", "0"}}},
      {"/settings/invoicing",
       "invoicing",
       {{"invoice_prefix", "   "}, {"invoice_due_days", "abc"}},
       "success",
       "Invoice settings saved.",
       {{"invoice_prefix", "INV"}, {"invoice_due_days", "14"}}},
  };
  Browser owner(server->port());
  for (const Case& c : cases) {
    PageFlash shown = post(owner, c.path, c.fields, c.tab);
    EXPECT_EQ(c.level, shown.level) << c.path << " " << c.message;
    EXPECT_EQ(c.message, shown.message) << c.path;
    for (const auto& [key, value] : c.stored) EXPECT_EQ(value, setting(key)) << c.message << ": " << key;
  }
}

TEST_F(Settings, TheOwnersPasswordSignsEveryoneElseOutAndKeepsThisBrowserIn) {
  Browser owner(server->port());
  const std::string tab = "security";
  const std::string path = "/settings/security/password";
  EXPECT_EQ("Use at least 8 characters for your password.",
            post(owner, path, {{"new_password", "short1"}, {"confirm_password", "short1"}}, tab).message);
  EXPECT_EQ("The two new passwords do not match.",
            post(owner, path, {{"new_password", "harbour-1"}, {"confirm_password", "harbour-2"}}, tab).message);
  EXPECT_EQ("", setting("owner_password_hash"));

  // The first password needs no current one, and this browser stays signed in with a new cookie.
  Page set = owner.post(path, {{"new_password", "harbour-lane-1"}, {"confirm_password", "harbour-lane-1"}});
  EXPECT_EQ(303, set.status);
  EXPECT_FALSE(owner.cookies["quorva_session"].empty()) << "a new owner session comes with the answer";
  EXPECT_EQ("Password set. Quorva will ask for it next time it opens.", flash_on(owner.follow(set)).message);
  EXPECT_EQ("true", setting("require_login"));
  EXPECT_EQ(303, Browser(server->port()).get("/").status) << "a browser without a session must sign in";

  // A manager signs in; the owner's second change needs the old password and ends that session.
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "manager", "manager-secret-1");
    settings::set(unit, settings::SettingKey::manager_access, "true");
  }
  Browser manager(server->port());
  manager.post("/login", {{"role", "manager"}, {"password", "manager-secret-1"}, {"next_url", "/"}});
  EXPECT_EQ(200, manager.get("/").status);
  // (the manager's password change above ended the owner's session too: sign in again)
  owner.post("/login", {{"role", "owner"}, {"password", "harbour-lane-1"}, {"next_url", "/"}});
  EXPECT_EQ(
      "Your current password is not right.",
      post(owner, path, {{"new_password", "harbour-lane-2"}, {"confirm_password", "harbour-lane-2"}}, tab).message);
  EXPECT_EQ("Password set. Quorva will ask for it next time it opens.", post(owner, path,
                                                                             {{"current_password", "harbour-lane-1"},
                                                                              {"new_password", "harbour-lane-2"},
                                                                              {"confirm_password", "harbour-lane-2"}},
                                                                             tab)
                                                                            .message);
  Page signed_out = manager.get("/");
  EXPECT_EQ(303, signed_out.status);
  EXPECT_EQ("/login?next=/", signed_out.header("Location"));

  Browser fresh(server->port());
  EXPECT_EQ(401, fresh.post("/login", {{"password", "harbour-lane-1"}}).status) << "the old password is gone";
  EXPECT_EQ(303, fresh.post("/login", {{"password", "harbour-lane-2"}}).status);
  EXPECT_EQ(200, fresh.get("/").status);

  EXPECT_EQ("That password is not right.",
            post(owner, "/settings/security/password/remove", {{"current_password", "nope"}}, tab).message);
  Page removed = owner.post("/settings/security/password/remove", {{"current_password", "harbour-lane-2"}});
  EXPECT_EQ("Password removed. Quorva now opens without asking.", flash_on(owner.follow(removed)).message);
  EXPECT_EQ("", setting("owner_password_hash"));
  EXPECT_EQ("false", setting("require_login"));
  EXPECT_EQ(200, Browser(server->port()).get("/").status) << "open without asking";
}

TEST_F(Settings, EachRoleIsSwitchedOnOffAndRemovedWithItsOwnWords) {
  struct Role {
    std::string role, label, lower, summary;
  };
  const std::vector<Role> roles = {
      {"manager", "General manager", "general manager",
       "runs the books: invoices, bills, bank, GST and reports. Cannot change settings, backups or sign-in details."},
      {"accountant", "Accountant (read-only)", "accountant (read-only)",
       "reads everything and prepares the tax numbers. Cannot change a figure."},
      {"auditor", "Auditor (read-only)", "auditor (read-only)",
       "reads the books and the audit trail. Cannot change a figure, and cannot see settings or security."}};
  const std::string path = "/settings/security/role";
  Browser owner(server->port());
  EXPECT_EQ("That is not a role Quorva knows.", post(owner, path, {{"role", "boss"}}, "security").message);
  EXPECT_EQ("That is not a role Quorva knows.", post(owner, path, {{"role", "owner"}}, "security").message);

  for (const Role& r : roles) {
    EXPECT_EQ("Set a password for the " + r.lower + " before switching that sign-in on.",
              post(owner, path, {{"role", r.role}, {"role_access", "true"}}, "security").message);
    // Before the owner has a password: refused, but the new password is kept.
    PageFlash first =
        post(owner, path, {{"role", r.role}, {"role_access", "on"}, {"role_password", r.role + "-pass-1"}}, "security");
    EXPECT_EQ("error", first.level);
    EXPECT_EQ("Set your own password first: once someone else can sign in, Quorva asks everyone.", first.message);
    EXPECT_NE("", setting(r.role + "_password_hash")) << r.role;
    EXPECT_NE("true", setting(r.role + "_access")) << r.role;
    EXPECT_EQ("A password of only numbers is too easy to guess.",
              post(owner, path, {{"role", r.role}, {"role_password", "123456789"}}, "security").message);
  }

  post(owner, "/settings/security/password",
       {{"new_password", "harbour-lane-1"}, {"confirm_password", "harbour-lane-1"}}, "security");
  for (const Role& r : roles) {
    PageFlash on = post(owner, path, {{"role", r.role}, {"role_access", "yes"}}, "security");
    EXPECT_EQ("success", on.level);
    EXPECT_EQ(r.label + " access is on — " + r.summary, on.message);
    Browser person(server->port());
    EXPECT_EQ(303, person.post("/login", {{"role", r.role}, {"password", r.role + "-pass-1"}}).status) << r.role;

    // A new password for the role ends its sessions; the owner who changed it stays signed in.
    PageFlash changed = post(
        owner, path, {{"role", r.role}, {"role_access", "true"}, {"role_password", r.role + "-pass-2"}}, "security");
    EXPECT_EQ(r.label + " access is on — " + r.summary, changed.message);
    EXPECT_EQ(303, person.get("/reports").status) << r.role << " signed out";

    EXPECT_EQ(r.label + " access turned off.", post(owner, path, {{"role", r.role}}, "security").message);
    EXPECT_EQ("false", setting(r.role + "_access"));
    EXPECT_NE("", setting(r.role + "_password_hash")) << "switching off keeps the password";
    EXPECT_EQ("The " + r.lower + " sign-in has been removed.",
              post(owner, path, {{"role", r.role}, {"role_access", "true"}, {"remove", "true"}}, "security").message);
    EXPECT_EQ("", setting(r.role + "_password_hash"));
    EXPECT_EQ("false", setting(r.role + "_access"));
  }

  // The accountant's own form: never a removal.
  PageFlash accountant =
      post(owner, "/settings/security/accountant",
           {{"accountant_access", "on"}, {"accountant_password", "counting-on-it"}, {"remove", "true"}}, "security");
  EXPECT_EQ("Accountant (read-only) access is on — " + roles[1].summary, accountant.message);
  EXPECT_EQ("true", setting("accountant_access"));
}

TEST_F(Settings, ABackupNowIsSavedAndRecorded) {
  {
    db::UnitOfWork unit(*pool);
    settings::set(unit, settings::SettingKey::last_backup_at, "");  // forget the daily backup's record
  }
  Browser owner(server->port());
  PageFlash shown = post(owner, "/settings/backup", {}, "data");
  EXPECT_EQ("success", shown.level);
  ASSERT_TRUE(shown.message.starts_with("Backup saved to quorva_")) << shown.message;
  ASSERT_TRUE(shown.message.ends_with("_manual.db.")) << shown.message;
  const std::string name = shown.message.substr(16, shown.message.size() - 17);
  EXPECT_TRUE(std::filesystem::exists(temp.path / "books" / "backups" / name));
  EXPECT_NE("", setting("last_backup_at"));
  EXPECT_TRUE(contains(owner.get("/settings?tab=data").body, name)) << "listed on the tab";
}

TEST_F(Settings, TheDownloadsCarryTheirHeadersAndNoCredential) {
  // A line that reached the file some other way than through the logger's scrubbing.
  {
    std::ofstream log(temp.path / "books" / "quorva.log", std::ios::app);
    log << "2026-10-20 10:00:00,000 INFO    other: login password=hunter22&next=/ token: abc.def\n";
  }
  Browser owner(server->port());
  Page download = owner.get("/settings/logs/download");
  EXPECT_EQ(200, download.status);
  EXPECT_EQ("text/plain; charset=utf-8", download.header("Content-Type"));
  EXPECT_EQ("attachment; filename=\"quorva-log.txt\"", download.header("Content-Disposition"));
  EXPECT_TRUE(contains(download.body, "password=[removed]&next=/")) << download.body;
  EXPECT_FALSE(contains(download.body, "hunter22"));
  EXPECT_FALSE(contains(download.body, "abc.def"));

  Page diagnostics = owner.get("/settings/logs/diagnostics");
  EXPECT_EQ(200, diagnostics.status);
  EXPECT_EQ("text/plain; charset=utf-8", diagnostics.header("Content-Type"));
  EXPECT_EQ("1", diagnostics.header("X-Quorva-Diagnostics"));
  EXPECT_EQ("attachment; filename=\"quorva-diagnostics.txt\"", diagnostics.header("Content-Disposition"));
  EXPECT_TRUE(diagnostics.body.starts_with("# Quorva diagnostics")) << diagnostics.body.substr(0, 80);
  EXPECT_FALSE(contains(diagnostics.body, "hunter22"));
  Page fetched = owner.get("/settings/logs/diagnostics", {{"X-Requested-With", "fetch"}});
  EXPECT_EQ("1", fetched.header("X-Quorva-Diagnostics"));
  EXPECT_FALSE(fetched.header("Content-Disposition").size()) << "a page script reads it inline";

  EXPECT_EQ("The log has been cleared.", post(owner, "/settings/logs/clear", {}, "logs").message);
  EXPECT_FALSE(contains(owner.get("/settings/logs/download").body, "hunter22"));
}

TEST_F(Settings, TheBooksAndTheirFolderAreTheOwnersOnly) {
  struct stat folder {
  }, books{};
  ASSERT_EQ(0, ::stat((temp.path / "books").c_str(), &folder));
  ASSERT_EQ(0, ::stat((temp.path / "books" / "quorva.db").c_str(), &books));
  EXPECT_EQ(0700, folder.st_mode & 0777);
  EXPECT_EQ(0600, books.st_mode & 0777);
}

TEST_F(Settings, OnlyTheOwnerReachesTheSettings) {
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    auth::set_password(unit, "manager", "manager-secret-1");
    settings::set(unit, settings::SettingKey::manager_access, "true");
    settings::set(unit, settings::SettingKey::require_login, "true");
  }
  Browser manager(server->port());
  manager.post("/login", {{"role", "manager"}, {"password", "manager-secret-1"}});
  for (const std::string target : {"/settings", "/settings/logs/download", "/settings/logs/diagnostics"}) {
    Page page = manager.get(target);
    EXPECT_EQ(303, page.status) << target;
    EXPECT_EQ("/?restricted=1", page.header("Location")) << target;
  }
  EXPECT_EQ("/?restricted=1", manager.post("/settings/security/password", {{"new_password", "x"}}).header("Location"));
}

}  // namespace quorva::testing
