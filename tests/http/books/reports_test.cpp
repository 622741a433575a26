// The report screens over real HTTP on books made through the real screens: sales, expenses,
// invoices, bills, payments and voids. The figures must tie together (the balance sheet
// balances, profit equals the change in equity, the trial balance's columns agree) and the PDFs
// must carry the figures the screens show.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/books/money/money.hpp"
#include "services/pdf/process.hpp"

namespace quorva::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the element carrying `attribute`="value" (e.g. data-figure="income").
std::string marked(const std::string& body, const std::string& attribute, const std::string& value) {
  const std::regex pattern(attribute + "=\"" + value + "\"[^>]*>([^<]*)<");
  std::smatch match;
  return std::regex_search(body, match, pattern) ? match[1].str() : "(missing " + value + ")";
}

Decimal amount_of(const std::string& shown) {
  std::string digits;
  for (char c : shown) {
    if (c != '$' && c != ',') digits += c;
  }
  return money::to_decimal(digits);
}

std::string pdftotext(const fs::path& file) {
  pdf::ChildRun run = pdf::run_child({"/usr/bin/pdftotext", "-layout", file.string(), "-"}, "", 120s);
  EXPECT_TRUE(run.succeeded()) << "pdftotext (poppler-utils): " << run.start_error << run.errors;
  return run.output;
}

class ReportScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    {
      db::UnitOfWork unit(*pool);
      settings::set(unit, "gst_registered", "true");
      settings::set(unit, "company_name", "Tui & Kea Studio");
    }
    browser = std::make_unique<Browser>(server->port());
  }

  // Records a plain-language transaction and returns its id.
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

  long long add_contact(const std::string& name, const std::string& type) {
    Page added = browser->post("/contacts", {{"name", name}, {"type", type}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // A posted document of one line; returns its id.
  long long document(const std::string& base, long long contact, const std::string& price, const std::string& date,
                     const std::string& due) {
    Page saved = browser->post(base, {{"contact_id", std::to_string(contact)},
                                      {"description", "Work"},
                                      {"quantity", "1"},
                                      {"unit_price", price},
                                      {"date", date},
                                      {"due_date", due},
                                      {"post_now", "yes"}});
    EXPECT_EQ(303, saved.status) << saved.body;
    const std::string location = saved.header("Location");
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  void act(long long id, const std::string& action, const Fields& fields = {}) {
    Page answer = browser->post("/invoices/" + std::to_string(id) + "/" + action, fields);
    EXPECT_EQ(303, answer.status) << action;
  }

  // April 2025: a sale, an expense, a voided expense, an invoice part paid, a bill paid in
  // full and a voided invoice. Income 300.00, expenses 200.00 (before GST).
  void build_books() {
    record("sale", "115", "2025-04-02", "Counter sale");
    record("expense", "115", "2025-04-03", "Stationery");
    const long long mistake = record("expense", "46", "2025-04-04", "Charged twice");
    EXPECT_EQ(303, browser->post("/transactions/" + std::to_string(mistake) + "/void", {{"reason", "Twice"}}).status);
    const long long customer = add_contact("Aroha <Design>", "CUSTOMER");
    const long long supplier = add_contact("Kauri Supplies", "SUPPLIER");
    invoice = document("/invoices", customer, "200", "2025-04-05", "2025-04-20");
    act(invoice, "payment", {{"amount", "100"}, {"payment_date", "2025-04-10"}});
    const long long bill = document("/bills", supplier, "100", "2025-04-06", "2025-05-06");
    act(bill, "payment", {{"payment_date", "2025-04-12"}});
    const long long cancelled = document("/invoices", customer, "50", "2025-04-07", "2025-04-21");
    act(cancelled, "void", {{"reason", "Not needed"}});
  }

  // GETs a PDF download, or nothing when this machine cannot make PDFs.
  std::optional<std::string> pdf_text(const std::string& target, const std::string& file_name) {
    Page answer = browser->get(target);
    if (answer.status == 503) return std::nullopt;
    EXPECT_EQ(200, answer.status) << answer.body.substr(0, 1000);
    EXPECT_EQ("application/pdf", answer.header("Content-Type"));
    EXPECT_EQ("inline; filename=\"" + file_name + "\"", answer.header("Content-Disposition"));
    const fs::path file = temp.path / file_name;
    std::ofstream(file, std::ios::binary) << answer.body;
    return pdftotext(file);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
  long long invoice = 0;
};

TEST_F(ReportScreens, FiguresTieTogetherAcrossTheReports) {
  build_books();
  const std::string april = "start=2025-04-01&end=2025-04-30";

  Page pl = browser->get("/reports/profit-loss?" + april);
  ASSERT_EQ(200, pl.status) << pl.body.substr(0, 2000);
  EXPECT_EQ("$300.00", marked(pl.body, "data-figure", "income"));
  EXPECT_EQ("$200.00", marked(pl.body, "data-figure", "expenses"));
  EXPECT_EQ("$100.00", marked(pl.body, "data-figure", "net_profit"));
  EXPECT_TRUE(contains(pl.body, "01 Apr 2025 to 30 Apr 2025"));
  EXPECT_TRUE(contains(pl.body, "class=\"chart-svg\""));

  Page bs = browser->get("/reports/balance-sheet?as_at=2025-04-30");
  ASSERT_EQ(200, bs.status);
  EXPECT_TRUE(contains(bs.body, "data-difference=\"0\"")) << bs.body;
  const Decimal assets = amount_of(marked(bs.body, "data-figure", "assets"));
  const Decimal owed = amount_of(marked(bs.body, "data-figure", "liabilities"));
  const Decimal equity = amount_of(marked(bs.body, "data-figure", "total_equity"));
  EXPECT_EQ(assets, owed + equity);
  // Bank: 115 - 115 + 100 - 115 = -15; owed by the customer 130; GST: 15 + 30 - 15 - 15 = 15 to pay.
  EXPECT_EQ(assets, money::to_decimal("115.00"));
  EXPECT_TRUE(contains(bs.body, "GST to pay"));

  // Profit of April equals the change in equity over April.
  Page before = browser->get("/reports/balance-sheet?as_at=2025-03-31");
  EXPECT_EQ(equity - amount_of(marked(before.body, "data-figure", "total_equity")), money::to_decimal("100"));

  Page tb = browser->get("/reports/trial-balance?as_at=2025-04-30");
  ASSERT_EQ(200, tb.status);
  EXPECT_TRUE(contains(tb.body, "data-balanced=\"yes\""));
  EXPECT_EQ(marked(tb.body, "data-total", "debit"), marked(tb.body, "data-total", "credit"));

  Page ledger = browser->get("/reports/ledger?account=1-1100&" + april);
  ASSERT_EQ(200, ledger.status);
  EXPECT_TRUE(contains(ledger.body, "data-section=\"1-1100\""));
  EXPECT_FALSE(contains(ledger.body, "data-section=\"1-1000\""));
  EXPECT_EQ("$130.00", marked(ledger.body, "data-closing", "1-1100"));

  Page cash = browser->get("/reports/cash?" + april);
  ASSERT_EQ(200, cash.status);
  // The voided expense and its reversal both count: 115 + 46 + 100 in, 115 + 46 + 115 out.
  EXPECT_EQ("$261.00", marked(cash.body, "data-figure", "money_in"));
  EXPECT_EQ("$276.00", marked(cash.body, "data-figure", "money_out"));
  EXPECT_EQ("-$15.00", marked(cash.body, "data-figure", "net"));
  EXPECT_TRUE(contains(cash.body, "data-month=\"Apr 2025\""));

  Page outstanding = browser->get("/reports/outstanding");
  ASSERT_EQ(200, outstanding.status);
  EXPECT_EQ("$130.00", marked(outstanding.body, "data-total", "owed_to_you"));
  EXPECT_EQ("$0.00", marked(outstanding.body, "data-total", "you_owe"));
  EXPECT_TRUE(contains(outstanding.body, "data-bucket=\"60+\""));
  EXPECT_TRUE(contains(outstanding.body, "Aroha &lt;Design&gt;"));

  Page index = browser->get("/reports");
  EXPECT_EQ(200, index.status);
  EXPECT_TRUE(contains(index.body, "href=\"/reports/profit-loss\""));
}

TEST_F(ReportScreens, OutstandingListsTheMostOverdueAndTotalsEveryDocument) {
  const long long customer = add_contact("Aroha <Design>", "CUSTOMER");
  // 505 unpaid invoices of $1, due one day apart from 2020-01-01, written straight into the books.
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 505) "
        "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total) "
        "SELECT 'OLD-' || i, " +
        std::to_string(customer) +
        ", 'INVOICE', date('2020-01-01', (i - 1) || ' days'), "
        "date('2020-01-01', (i - 1) || ' days'), 'SENT', 1 FROM n");
  }
  Page page = browser->get("/reports/outstanding");
  ASSERT_EQ(200, page.status);
  EXPECT_EQ("$505.00", marked(page.body, "data-total", "owed_to_you")) << "the total covers every document";
  EXPECT_TRUE(contains(page.body, "data-document=\"OLD-1\"")) << "the most overdue first";
  EXPECT_TRUE(contains(page.body, "data-document=\"OLD-500\""));
  EXPECT_FALSE(contains(page.body, "data-document=\"OLD-501\""));
  EXPECT_TRUE(contains(page.body, "Showing the 500 most overdue of 505."));
  EXPECT_FALSE(contains(page.body, "data-more=\"you_owe\""));
}

TEST_F(ReportScreens, DownloadsCarryTheScreensFigures) {
  build_books();
  const auto pl = pdf_text("/reports/download/profit-loss?start=2025-04-01&end=2025-04-30", "profit-loss.pdf");
  if (!pl) GTEST_SKIP() << "PDF output is not available on this machine";
  EXPECT_TRUE(contains(*pl, "Profit and loss"));
  EXPECT_TRUE(contains(*pl, "01 Apr 2025 to 30 Apr 2025"));
  EXPECT_TRUE(contains(*pl, "Tui & Kea Studio"));
  EXPECT_TRUE(std::regex_search(*pl, std::regex(R"(Total income\s+\$300\.00)")));
  EXPECT_TRUE(std::regex_search(*pl, std::regex(R"(Total expenses\s+\$200\.00)")));
  EXPECT_TRUE(std::regex_search(*pl, std::regex(R"(Net profit\s+\$100\.00)")));

  const auto bs = pdf_text("/reports/download/balance-sheet?as_at=2025-04-30", "balance-sheet.pdf");
  ASSERT_TRUE(bs);
  EXPECT_TRUE(contains(*bs, "As at 30 April 2025"));
  EXPECT_TRUE(contains(*bs, "What you own ($115.00) should equal what you owe plus your equity ($115.00)."));
  EXPECT_TRUE(contains(*bs, "Difference: $0.00."));

  Page tb_screen = browser->get("/reports/trial-balance?as_at=2025-04-30");
  const std::string total = marked(tb_screen.body, "data-total", "debit").substr(1);  // without "$"
  const auto tb = pdf_text("/reports/download/trial-balance?as_at=2025-04-30", "trial-balance.pdf");
  ASSERT_TRUE(tb);
  EXPECT_TRUE(std::regex_search(*tb, std::regex("Total\\s+" + total + "\\s+" + total))) << *tb;
  EXPECT_TRUE(contains(*tb, "1-1100 Accounts Receivable") || contains(*tb, "1-1100"));
}

TEST_F(ReportScreens, DownloadNamesDatesAndHtmlFormat) {
  Page unknown = browser->get("/reports/download/secrets");
  EXPECT_EQ(303, unknown.status);
  EXPECT_EQ("/reports", unknown.header("Location"));

  Page html = browser->get("/reports/download/balance-sheet?as_at=2025-06-30&format=html");
  ASSERT_EQ(200, html.status);
  EXPECT_EQ(0u, html.header("Content-Type").rfind("text/html", 0));
  EXPECT_TRUE(contains(html.body, "As at 30 June 2025"));
  EXPECT_TRUE(contains(html.body, "Tui &amp; Kea Studio"));

  // Unreadable dates fall back: today for an as-at date, the preset's range otherwise.
  Page fallback = browser->get("/reports/trial-balance?as_at=31/02/2025");
  EXPECT_EQ(200, fallback.status);
  Page preset = browser->get("/reports/profit-loss?preset=last-year");
  EXPECT_EQ(200, preset.status);
  EXPECT_TRUE(contains(preset.body, "data-preset=\"last-year\" aria-current=\"page\"") ||
              contains(preset.body, "is-active\" href=\"/reports/profit-loss?preset=last-year\""));
  Page empty_ledger = browser->get("/reports/ledger?preset=this-month");
  EXPECT_TRUE(contains(empty_ledger.body, "Nothing posted in this period"));
  Page cash = browser->get("/reports/cash?start=junk&end=2025-01-31");
  EXPECT_EQ(200, cash.status);
}

}  // namespace
}  // namespace quorva::testing
