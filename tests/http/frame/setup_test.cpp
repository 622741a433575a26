// The first-run wizard over real HTTP: each step's answers as the settings read them back,
// the edge cases of the forms, who may open it, and how "/" behaves before and after it.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SetupWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options(temp.path / "books");
    options.finish_setup = false;  // new books, as the owner first sees them
    server = std::make_unique<ServerProcess>(options);
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }

  std::string setting(std::string_view key) {
    db::UnitOfWork unit(*pool);
    return settings::get(unit, key);
  }
  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(SetupWizard, TheOwnerWalksTheFourStepsAndThenSeesTheOverview) {
  Browser owner(server->port());
  Page home = owner.get("/");
  EXPECT_EQ(303, home.status);
  EXPECT_EQ("/setup", home.header("Location"));
  Page first = owner.follow(home);
  EXPECT_EQ(200, first.status);
  EXPECT_TRUE(contains(first.body, "data-setup-step=\"business\""));
  EXPECT_TRUE(contains(first.body, "I sell services or my time"));

  Page missing = owner.post("/setup/business", {{"business_type", "goods"}});
  EXPECT_EQ(400, missing.status) << "a business name is required";
  EXPECT_EQ("", setting("company_name"));
  EXPECT_EQ("services", setting("business_type")) << "nothing is written when the form is refused";

  Page business = owner.post("/setup/business", {{"company_name", "  Harbour Lane Design  "},
                                                 {"business_type", "goods"},
                                                 {"company_nzbn", " 9429000000000 "},
                                                 {"company_email", " kia@harbour.nz "}});
  EXPECT_EQ(303, business.status);
  EXPECT_EQ("/setup?step=2", business.header("Location"));
  EXPECT_EQ("Harbour Lane Design", setting("company_name"));
  EXPECT_EQ("goods", setting("business_type"));
  EXPECT_EQ("9429000000000", setting("company_nzbn"));
  EXPECT_EQ("kia@harbour.nz", setting("company_email"));

  Page tax = owner.post(
      "/setup/tax",
      {{"gst_registered", "on"}, {"gst_filing_frequency", "6-monthly"}, {"balance_month", "6"}, {"balance_day", "30"}});
  EXPECT_EQ("/setup?step=3", tax.header("Location"));
  EXPECT_EQ("true", setting("gst_registered"));
  EXPECT_EQ("6-monthly", setting("gst_filing_frequency"));
  EXPECT_EQ("invoice", setting("gst_accounting_basis"));
  EXPECT_EQ("6", setting("tax_year_end_month"));
  EXPECT_EQ("30", setting("tax_year_end_day"));
  owner.post("/setup/tax", {{"gst_registered", "certainly"}});
  EXPECT_EQ("false", setting("gst_registered")) << "only true, on and yes mean registered";

  Page invoicing = owner.post("/setup/invoicing", {{"invoice_prefix", "  hl d "}, {"invoice_due_days", "20.9"}});
  EXPECT_EQ("/setup?step=4", invoicing.header("Location"));
  EXPECT_EQ("HL D", setting("invoice_prefix"));
  EXPECT_EQ("20", setting("invoice_due_days"));
  owner.post("/setup/invoicing", {{"invoice_prefix", "   "}, {"invoice_due_days", "soon"}});
  EXPECT_EQ("INV", setting("invoice_prefix"));
  EXPECT_EQ("14", setting("invoice_due_days"));

  EXPECT_EQ(303, owner.get("/").status) << "still not finished";
  Page finish = owner.post("/setup/finish", {});
  EXPECT_EQ(303, finish.status);
  EXPECT_EQ("/", finish.header("Location"));
  EXPECT_EQ("true", setting("setup_complete"));
  Page overview = owner.follow(finish);
  EXPECT_EQ(200, overview.status);
  EXPECT_TRUE(contains(overview.body, "Welcome to Quorva. Start by adding a customer or sending an invoice."));
  EXPECT_TRUE(contains(overview.body, "Harbour Lane Design"));
}

TEST_F(SetupWizard, StepsOutsideOneToFourAreHeldAtTheEnds) {
  Browser owner(server->port());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/setup", "business"},          {"/setup?step=0", "business"}, {"/setup?step=-3", "business"},
      {"/setup?step=abc", "business"}, {"/setup?step=2", "tax"},      {"/setup?step=3", "invoicing"},
      {"/setup?step=9", "finish"},     {"/setup?step=4", "finish"}};
  for (const auto& [target, step] : cases) {
    Page page = owner.get(target);
    EXPECT_EQ(200, page.status) << target;
    EXPECT_TRUE(contains(page.body, "data-setup-step=\"" + step + "\"")) << target;
  }
}

TEST_F(SetupWizard, OnlyTheOwnerSetsUpAndOthersAreToldWhoMust) {
  {
    db::UnitOfWork unit(*pool);
    auth::set_password(unit, "owner", "owner-secret-1");
    auth::set_password(unit, "manager", "manager-secret-1");
    auth::set_password(unit, "accountant", "accountant-secret-1");
  }
  set("require_login", "true");
  set("manager_access", "true");
  set("accountant_access", "true");

  Browser manager(server->port());
  ASSERT_EQ(303, manager.post("/login", {{"role", "manager"}, {"password", "manager-secret-1"}}).status);
  Page wizard = manager.get("/setup");
  EXPECT_EQ(303, wizard.status);
  EXPECT_EQ("/?restricted=1", wizard.header("Location"));
  EXPECT_EQ(303, manager.post("/setup/finish", {}).status);
  EXPECT_EQ("false", setting("setup_complete")) << "a manager cannot finish the owner's setup";

  Browser accountant(server->port());
  ASSERT_EQ(303, accountant.post("/login", {{"role", "accountant"}, {"password", "accountant-secret-1"}}).status);
  Page home = accountant.get("/");
  EXPECT_EQ(409, home.status);
  EXPECT_TRUE(contains(home.body, "These books are not set up yet"));
  EXPECT_TRUE(contains(home.body, "Ask the owner to sign in and complete the setup wizard."));

  Browser owner(server->port());
  ASSERT_EQ(303, owner.post("/login", {{"role", "owner"}, {"password", "owner-secret-1"}}).status);
  EXPECT_EQ("/setup", owner.get("/").header("Location"));
  owner.post("/setup/finish", {});
  EXPECT_EQ(200, accountant.get("/").status) << "once the owner has finished, everyone sees the overview";
}

}  // namespace quorva::testing
