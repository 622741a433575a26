// The GST screen over real HTTP, from documents posted through the invoice screens, bank lines
// coded on the bank screen and journals recorded on the transaction screen: the boxes on both
// bases, adjustments, GST paid to Inland Revenue, the registration date, the snapshots with their
// refusals and drift, the settings form and the summary working paper.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <map>
#include <regex>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/bank/bank_transaction.hpp"
#include "server_process.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Boxes 5 to 15 as the screen writes them ("1,150.00").
std::map<int, std::string> boxes_on(const Page& page) {
  static const std::regex box(R"re(data-box="(\d+)">([^<]*)<)re");
  std::map<int, std::string> boxes;
  for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), box); it != std::sregex_iterator(); ++it) {
    boxes[std::stoi((*it)[1].str())] = (*it)[2].str();
  }
  return boxes;
}

// The value of the first hidden input of that name on the page.
std::string hidden_value(const Page& page, const std::string& name) {
  const std::regex input("<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(page.body, match, input) ? match[1].str() : "";
}

class GstScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    browser = std::make_unique<Browser>(server->port());
    set("gst_registered", "true");
    set("company_name", "Tui Studio");
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  std::string setting(std::string_view key) {
    db::UnitOfWork unit(*pool);
    return settings::get(unit, key);
  }

  long long count(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  // POSTs and returns the flash the redirect leads to, checking where it lands.
  PageFlash act(const std::string& path, const Fields& fields, const std::string& lands_on) {
    Page answer = browser->post(path, fields);
    EXPECT_EQ(303, answer.status) << path << "\n" << answer.body;
    EXPECT_EQ(lands_on, answer.header("Location")) << path;
    return flash_on(browser->follow(answer));
  }

  PageFlash gst(const std::string& path, const Fields& fields = {}) { return act(path, fields, "/gst"); }

  long long add_contact(const std::string& name, const std::string& type) {
    Page added = browser->post("/contacts", {{"name", name}, {"type", type}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // Posts an invoice or bill of one line through the document screens; returns its id.
  long long post_document(const std::string& base, long long contact, const std::string& date, const std::string& price,
                          const std::string& account) {
    Page saved = browser->post(base, {{"contact_id", std::to_string(contact)},
                                      {"description", "Work"},
                                      {"quantity", "1"},
                                      {"unit_price", price},
                                      {"account_code", account},
                                      {"date", date},
                                      {"due_date", "2099-12-31"},
                                      {"post_now", "on"}});
    EXPECT_EQ(303, saved.status) << saved.body;
    const std::string location = saved.header("Location");
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  void pay(long long id, const std::string& date, const std::string& amount) {
    const std::string here = "/invoices/" + std::to_string(id);
    EXPECT_EQ("success", act(here + "/payment", {{"payment_date", date}, {"amount", amount}}, here).level);
  }

  // A statement line as the importer stores it, coded on the bank screen.
  void code_bank_line(const std::string& date, double amount, const std::string& account) {
    long long id = 0;
    {
      db::UnitOfWork unit(*pool);
      models::BankTransaction line;
      line.date = date;
      line.amount = amount;
      line.description = "IRD GST";
      line.bank_account = "Cheque";
      id = models::insert_bank_transaction(unit, line);
      unit.commit();
    }
    EXPECT_EQ("Coded and added to your books.",
              act("/bank/" + std::to_string(id) + "/code", {{"account_code", account}, {"tax_code", "GST"}}, "/bank")
                  .message);
  }

  // A journal on the transaction screen with the accounts named.
  void record_journal(const std::string& date, const std::string& amount, const std::string& debit_account,
                      const std::string& credit_account) {
    Page answer = browser->post("/transactions", {{"type", "other"},
                                                  {"date", date},
                                                  {"amount", amount},
                                                  {"description", "Adjustment"},
                                                  {"debit_account", debit_account},
                                                  {"credit_account", credit_account},
                                                  {"tax_code", "EXEMPT"}});
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ("success", flash_on(browser->follow(answer)).level);
  }

  Page screen(const std::string& start, const std::string& end) {
    Page page = browser->get("/gst?start=" + start + "&end=" + end);
    EXPECT_EQ(200, page.status) << page.body;
    return page;
  }

  std::map<int, std::string> boxes(const std::string& start, const std::string& end) {
    return boxes_on(screen(start, end));
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
};

const std::map<int, std::string> all_zero = {{5, "0.00"},  {6, "0.00"},  {7, "0.00"},  {8, "0.00"},
                                             {9, "0.00"},  {10, "0.00"}, {11, "0.00"}, {12, "0.00"},
                                             {13, "0.00"}, {14, "0.00"}, {15, "0.00"}};

}  // namespace

TEST_F(GstScreen, TheExampleOnTheInvoiceBasisAndPayingInlandRevenueChangesNoBox) {
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const long long supplier = add_contact("Pipi Paper", "SUPPLIER");
  post_document("/invoices", customer, "2026-06-10", "1000", "4-1000");
  post_document("/bills", supplier, "2026-06-12", "200", "6-3000");

  const std::map<int, std::string> expected = {{5, "1,150.00"}, {6, "0.00"},    {7, "1,150.00"}, {8, "150.00"},
                                               {9, "0.00"},     {10, "150.00"}, {11, "230.00"},  {12, "30.00"},
                                               {13, "0.00"},    {14, "30.00"},  {15, "120.00"}};
  EXPECT_EQ(expected, boxes("2026-06-01", "2026-07-31"));

  // The GST paid to Inland Revenue from the bank is a settlement, not a purchase.
  code_bank_line("2026-07-20", -120, "2-2000");
  const Page page = screen("2026-06-01", "2026-07-31");
  EXPECT_EQ(expected, boxes_on(page));
  EXPECT_TRUE(contains(page.body, "data-transaction-count>2<")) << "the bank payment is not counted";
  EXPECT_TRUE(contains(page.body, "2 lines")) << "the income and the expense line are listed";
  EXPECT_TRUE(contains(page.body, "6-3000 Office Supplies &amp; Stationery"));

  // The working paper says the same.
  Page summary = browser->get("/gst/summary.pdf?start=2026-06-01&end=2026-07-31&format=html");
  ASSERT_EQ(200, summary.status);
  EXPECT_TRUE(contains(summary.header("Content-Type"), "text/html"));
  for (const char* part : {"<h1>GST return summary</h1>", "01 June 2026 to 31 July 2026",
                           "<strong>Period</strong> 2026-06-01 to 2026-07-31",
                           "Box 5\u00A0Total sales and income (including GST)</td><td class=\"num\">$1,150.00",
                           "Box 12\u00A0GST on purchases</td><td class=\"num\">$30.00",
                           "GST to pay (Box 15)</td><td class=\"num\">$120.00",
                           "Working paper only - file the return itself on myIR.", "Tui Studio"}) {
    EXPECT_TRUE(contains(summary.body, part)) << part;
  }
}

TEST_F(GstScreen, RoundingLineByLineFollowsTheLedgerAndLargerDifferencesAreAdjustments) {
  // Ten invoices of 0.10 carry 0.02 GST each: 0.20 in the ledger against 15% of 1.00.
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  for (int i = 0; i < 10; ++i) post_document("/invoices", customer, "2026-06-10", "0.10", "4-1000");
  std::map<int, std::string> got = boxes("2026-06-01", "2026-07-31");
  EXPECT_EQ("1.20", got[5]);
  EXPECT_EQ("0.20", got[8]);
  EXPECT_EQ("0.00", got[9]);
  EXPECT_EQ("0.00", got[13]);
  EXPECT_EQ("0.20", got[15]);

  // GST credited by hand against an expense in a period with no sales is a debit adjustment.
  record_journal("2026-08-05", "50", "6-8000", "2-2000");
  got = boxes("2026-08-01", "2026-09-30");
  EXPECT_EQ("0.00", got[8]);
  EXPECT_EQ("50.00", got[9]);
  EXPECT_EQ("50.00", got[10]);
  EXPECT_EQ("50.00", got[15]);
}

TEST_F(GstScreen, LessGstPaidInTheLedgerThanOnThePurchasesIsNeverClaimed) {
  const long long supplier = add_contact("Pipi Paper", "SUPPLIER");
  post_document("/bills", supplier, "2026-06-12", "200", "6-3000");
  // The GST on the bill is taken back out of GST paid by hand: the books now hold none.
  record_journal("2026-06-20", "30", "6-8000", "2-2100");
  const Page page = screen("2026-06-01", "2026-07-31");
  std::map<int, std::string> got = boxes_on(page);
  EXPECT_EQ("230.00", got[11]);
  EXPECT_EQ("30.00", got[12]);
  EXPECT_EQ("30.00", got[9]) << "the shortfall is a debit adjustment";
  EXPECT_EQ("0.00", got[13]);
  EXPECT_EQ("30.00", got[14]);
  EXPECT_EQ("0.00", got[15]) << "no refund of GST the books do not hold";
  EXPECT_TRUE(contains(page.body, "data-input-gst>$0.00<"));
}

TEST_F(GstScreen, PaymentsBasisFollowsTheMoney) {
  set("gst_accounting_basis", "payments");
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const long long invoice = post_document("/invoices", customer, "2026-06-02", "1000", "4-1000");
  EXPECT_EQ(all_zero, boxes("2026-06-01", "2026-07-31")) << "an unpaid invoice adds nothing";

  pay(invoice, "2026-06-20", "575");
  std::map<int, std::string> got = boxes("2026-06-01", "2026-07-31");
  EXPECT_EQ("575.00", got[5]);
  EXPECT_EQ("75.00", got[8]);
  EXPECT_EQ("75.00", got[15]);
  pay(invoice, "2026-08-03", "575");
  got = boxes("2026-08-01", "2026-09-30");
  EXPECT_EQ("575.00", got[5]) << "the rest lands in the period of the second payment";
  EXPECT_EQ("75.00", got[8]);

  // Reversing the payments puts each period back, in the period of each payment.
  const std::string here = "/invoices/" + std::to_string(invoice);
  EXPECT_EQ("success", act(here + "/payments/reverse", {}, here).level);
  EXPECT_EQ(all_zero, boxes("2026-06-01", "2026-07-31"));
  EXPECT_EQ(all_zero, boxes("2026-08-01", "2026-09-30"));
  EXPECT_EQ(all_zero, boxes("2026-06-01", "2026-09-30"));
}

TEST_F(GstScreen, PaymentsBasisApportionsAMixedDocumentTheWayItWasTaxed) {
  set("gst_accounting_basis", "payments");
  long long id = 0;
  {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = "Overseas Buyer";
    id = contacts::create_contact(unit, form).id;
    invoices::NewDocument document;
    document.contact_id = id;
    document.date = *clock::parse_iso_date("2026-06-03");
    document.due_date = *clock::parse_iso_date("2099-12-31");
    document.lines = {{"Design", "1", "100", "4-1000", "GST"}, {"Exported prints", "1", "100", "4-1000", "ZERO"}};
    document.post_now = true;
    id = invoices::create_invoice(unit, document).id;
  }
  pay(id, "2026-06-25", "");
  std::map<int, std::string> got = boxes("2026-06-01", "2026-07-31");
  EXPECT_EQ("215.00", got[5]);
  EXPECT_EQ("100.00", got[6]);
  EXPECT_EQ("115.00", got[7]);
  EXPECT_EQ("15.00", got[8]);

  // The same document on the invoice basis, where the lines themselves carry the codes.
  set("gst_accounting_basis", "invoice");
  EXPECT_EQ(got, boxes("2026-06-01", "2026-07-31"));
}

TEST_F(GstScreen, OnlyThePartOfAPeriodInsideTheRegistrationCounts) {
  EXPECT_EQ("success", gst("/gst/settings", {{"gst_registered", "on"},
                                             {"gst_registered_from", "2026-06-01"},
                                             {"update_registered_from", "1"},
                                             {"gst_filing_frequency", "monthly"},
                                             {"gst_accounting_basis", "invoice"}})
                           .level);
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  post_document("/invoices", customer, "2026-05-15", "1000", "4-1000");
  post_document("/invoices", customer, "2026-06-10", "100", "4-1000");

  Page before = screen("2026-05-01", "2026-05-31");
  EXPECT_EQ(all_zero, boxes_on(before));
  EXPECT_TRUE(contains(before.body, "data-not-registered"));
  EXPECT_TRUE(contains(before.body, "01 June 2026, the date you registered"));

  Page straddling = screen("2026-05-01", "2026-06-30");
  EXPECT_FALSE(contains(straddling.body, "data-not-registered"));
  EXPECT_EQ("115.00", boxes_on(straddling)[5]);
}

TEST_F(GstScreen, Snapshots) {
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  post_document("/invoices", customer, "2026-06-10", "1000", "4-1000");

  const Fields june_july = {{"start", "2026-06-01"}, {"end", "2026-07-31"}, {"notes", "Filed on myIR"}};
  PageFlash saved = gst("/gst/period", june_july);
  EXPECT_EQ("success", saved.level);
  EXPECT_EQ("GST return for 2026-06-01 to 2026-07-31 saved as a snapshot.", saved.message);
  EXPECT_EQ("success", gst("/gst/period", {{"start", "2026-06-01"}, {"end", "2026-07-31"}}).level);
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM gst_periods")) << "saving the same range again updates it";
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM gst_periods WHERE notes = 'Filed on myIR' AND status = 'OPEN' "
                     "AND sales_total = 1150 AND purchases_total = 0 AND gst_payable = 150"))
      << "empty notes leave the stored ones";
  const long long id = count("SELECT id FROM gst_periods");

  struct Refusal {
    Fields fields;
    std::string message;
  };
  set("gst_registered_from", "2026-04-01");
  const std::vector<Refusal> refusals = {
      {{{"start", "2026-07-01"}, {"end", "2026-08-31"}},
       "That period overlaps the return already saved for 2026-06-01 to 2026-07-31. The same transactions cannot "
       "be filed twice."},
      {{{"start", "2026-05-01"}, {"end", "2026-06-01"}},
       "That period overlaps the return already saved for 2026-06-01 to 2026-07-31. The same transactions cannot "
       "be filed twice."},
      {{{"start", "2026-13-01"}, {"end", "2026-08-31"}}, "Choose the period you are filing."},
      {{{"start", "2026-09-01"}, {"end", ""}}, "Choose the period you are filing."},
      {{{"start", "2026-09-30"}, {"end", "2026-09-01"}}, "The period start is after its end. Check the dates."},
      {{{"start", "2026-02-01"}, {"end", "2026-03-31"}},
       "That period is before the date you registered for GST. There is no return to file for it."},
  };
  for (const Refusal& refusal : refusals) {
    const PageFlash flash = gst("/gst/period", refusal.fields);
    EXPECT_EQ("error", flash.level) << refusal.message;
    EXPECT_EQ(refusal.message, flash.message);
  }
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM gst_periods")) << "refusals write nothing";

  // Filed: never overwritten, and marking it again keeps the first filing date.
  EXPECT_EQ("Marked as filed. Well done.", gst("/gst/period/" + std::to_string(id) + "/filed").message);
  EXPECT_EQ(1,
            count("SELECT COUNT(*) FROM gst_periods WHERE status = 'FILED' AND filed_date = date('now', 'localtime')"));
  PageFlash refused = gst("/gst/period", june_july);
  EXPECT_EQ("error", refused.level);
  EXPECT_EQ(
      "That GST period has already been filed. A filed return is the record of what was sent to Inland "
      "Revenue; choose the next period, or make a correction rather than overwriting the filed snapshot.",
      refused.message);
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec("UPDATE gst_periods SET filed_date = '2026-08-20'");
  }
  EXPECT_EQ("success", gst("/gst/period/" + std::to_string(id) + "/filed").level);
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM gst_periods WHERE filed_date = '2026-08-20'"));
  EXPECT_EQ("That period could not be found.", gst("/gst/period/" + std::to_string(id + 1) + "/filed").message);

  // The screen lists it, and flags it once the ledger no longer agrees.
  Page page = screen("2026-06-01", "2026-07-31");
  EXPECT_TRUE(contains(page.body, "data-snapshot=\"" + std::to_string(id) + "\" data-status=\"FILED\""));
  EXPECT_TRUE(contains(page.body, "data-drift=\"false\""));
  EXPECT_TRUE(contains(page.body, "Filed 20 Aug 2026"));
  EXPECT_TRUE(contains(page.body, "data-period-filed")) << "a filed period offers no save";
  EXPECT_FALSE(contains(page.body, "data-save-snapshot"));
  post_document("/invoices", customer, "2026-07-02", "100", "4-1000");
  page = screen("2026-06-01", "2026-07-31");
  EXPECT_TRUE(contains(page.body, "data-drift=\"true\""));
  EXPECT_TRUE(contains(page.body, "Box 15 is now $165.00"));
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM gst_periods WHERE gst_payable = 150")) << "a filed snapshot never changes";
}

TEST_F(GstScreen, TheSettingsFormAndThePeriodShown) {
  struct Case {
    Fields fields;
    std::string level;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"gst_filing_frequency", "quarterly"}}, "error", "That filing frequency is not one Quorva offers."},
      {{{"gst_accounting_basis", "cash"}}, "error", "That GST accounting basis is not one Quorva offers."},
      {{{"gst_registered_from", "2026-02-30"}, {"update_registered_from", "1"}},
       "error",
       "The GST registration date must be a real date."},
      {{{"gst_registered", "yes"},
        {"gst_registered_from", " 2026-04-01 "},
        {"update_registered_from", "1"},
        {"gst_filing_frequency", "6-monthly"},
        {"gst_accounting_basis", "payments"}},
       "success",
       "GST settings saved."},
  };
  for (const Case& item : cases) {
    const PageFlash flash = gst("/gst/settings", item.fields);
    EXPECT_EQ(item.level, flash.level) << item.message;
    EXPECT_EQ(item.message, flash.message);
  }
  EXPECT_EQ("true", setting("gst_registered"));
  EXPECT_EQ("2026-04-01", setting("gst_registered_from"));
  EXPECT_EQ("6-monthly", setting("gst_filing_frequency"));
  EXPECT_EQ("payments", setting("gst_accounting_basis"));

  // A form without the registration date leaves it alone; registered is off unless it says so.
  EXPECT_EQ("success", gst("/gst/settings", {{"gst_filing_frequency", "monthly"}}).level);
  EXPECT_EQ("2026-04-01", setting("gst_registered_from"));
  EXPECT_EQ("monthly", setting("gst_filing_frequency"));
  EXPECT_EQ("invoice", setting("gst_accounting_basis"));
  EXPECT_EQ("false", setting("gst_registered"));

  // Unreadable dates in the address fall back to the current period.
  set("gst_filing_frequency", "2-monthly");
  const Page current = browser->get("/gst");
  const std::string start = hidden_value(current, "start");
  const std::string end = hidden_value(current, "end");
  ASSERT_FALSE(start.empty());
  Page fallback = browser->get("/gst?start=2026-13-01&end=" + end);
  EXPECT_EQ(start, hidden_value(fallback, "start"));
  fallback = browser->get("/gst?start=2026-02-01&end=nonsense");
  EXPECT_EQ("2026-02-01", hidden_value(fallback, "start"));
  EXPECT_EQ(end, hidden_value(fallback, "end"));
}

TEST_F(GstScreen, TheSummaryWorkingPaper) {
  for (const char* query : {"start=2026-06-31&end=2026-07-31", "start=2026-08-01&end=2026-07-31"}) {
    Page bad = browser->get(std::string("/gst/summary.pdf?") + query);
    EXPECT_EQ(400, bad.status) << query;
    EXPECT_EQ("Choose a real start and end date for this working paper.", bad.body);
  }
  EXPECT_EQ(400, browser->get("/gst/summary.pdf?start=2026-06-01").status)
      << "a missing date is the missing-field page";

  // Not registered: every figure zero, and the older keys stand in for the absent ones.
  set("gst_registered", "false");
  Page html = browser->get("/gst/summary.pdf?start=2026-06-01&end=2026-07-31&format=html");
  EXPECT_TRUE(contains(html.body, "Box 10\u00A0Total GST collected</td><td class=\"num\">$0.00"));
  EXPECT_TRUE(contains(html.body, "Less total GST credit</td><td class=\"num\">(\u2014)"));
  EXPECT_TRUE(contains(html.body, "GST to pay (Box 15)</td><td class=\"num\">$0.00"));

  Page pdf = browser->get("/gst/summary.pdf?start=2026-06-01&end=2026-07-31");
  ASSERT_EQ(200, pdf.status) << pdf.body.substr(0, 400);
  EXPECT_EQ("application/pdf", pdf.header("Content-Type"));
  EXPECT_EQ("inline; filename=\"gst-return-summary.pdf\"", pdf.header("Content-Disposition"));
  EXPECT_EQ("%PDF", pdf.body.substr(0, 4));
}

TEST(GstSummaryWithoutRenderer, IsTheUnavailablePage) {
  TempDir temp;
  std::filesystem::create_directories(temp.path / "empty-path");
  ServerProcess server(ServerOptions(temp.path / "books", {}, {{"PATH", (temp.path / "empty-path").string()}}));
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  Browser browser(server.port());
  Page pdf = browser.get("/gst/summary.pdf?start=2026-06-01&end=2026-07-31");
  EXPECT_EQ(503, pdf.status);
  EXPECT_TRUE(contains(pdf.body, "PDF output is not available on this computer"));
  Page html = browser.get("/gst/summary.pdf?start=2026-06-01&end=2026-07-31&format=html");
  EXPECT_EQ(200, html.status) << "the HTML working paper still works";
  const Page screen = browser.get("/gst");
  EXPECT_EQ(200, screen.status);
  EXPECT_FALSE(contains(screen.body, "data-summary-pdf")) << "no PDF button without a renderer";
  EXPECT_TRUE(contains(screen.body, "data-summary-html"));
}

}  // namespace quorva::testing
