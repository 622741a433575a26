// The IRD working papers over real HTTP on books made through the screens: each paper's PDF
// (read back with pdftotext) carries the figures the GST screen and the reports show for the
// same period, the HTML papers carry the boxes' numbers, the file names and the refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/books/money/money.hpp"
#include "services/pdf/process.hpp"

namespace quorva {
// Amounts in failure messages as text, not bytes.
inline void PrintTo(const Decimal& value, std::ostream* out) { *out << value.to_string(); }
}  // namespace quorva

namespace quorva::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An amount as a screen or paper writes it ("$1,150.00", "1,150.00", "($30.00)", "-$5.00").
Decimal amount_of(std::string shown) {
  const bool negative = contains(shown, "(") || contains(shown, "-");
  std::string digits;
  for (char c : shown) {
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
  }
  const Decimal value = money::to_decimal(digits);
  return negative ? -value : value;
}

// The text of the element carrying `attribute`="value".
std::string marked(const std::string& body, const std::string& attribute, const std::string& value) {
  const std::regex pattern(attribute + "=\"" + value + "\"[^>]*>([^<]*)<");
  std::smatch match;
  return std::regex_search(body, match, pattern) ? match[1].str() : "(missing " + value + ")";
}

// The amount at the end of the PDF text's line that starts with `label` (not followed by a
// digit, so "Box 1" is not "Box 14").
std::optional<Decimal> pdf_line_amount(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find_first_not_of(" \t\f");
    if (first == std::string::npos || line.compare(first, label.size(), label) != 0) continue;
    const std::size_t after = first + label.size();
    if (after < line.size() && std::isdigit(static_cast<unsigned char>(line[after]))) continue;
    const std::size_t last = line.find_last_not_of(" \t");
    const std::size_t start = line.find_last_of(" \t", last);
    return amount_of(line.substr(start + 1, last - start));
  }
  return std::nullopt;
}

class WorkingPapers : public ::testing::Test {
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

  long long add_contact(const std::string& name, const std::string& type) {
    Page added = browser->post("/contacts", {{"name", name}, {"type", type}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  void document(const std::string& base, long long contact, const std::string& date, const std::string& price,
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
  }

  void transaction(const std::string& type, const std::string& amount, const std::string& date) {
    Page answer = browser->post("/transactions", {{"type", type},
                                                  {"date", date},
                                                  {"amount", amount},
                                                  {"description", "Counter " + type},
                                                  {"gst_treatment", "inclusive"}});
    EXPECT_EQ(303, answer.status) << answer.body;
  }

  // June and July 2026: an invoice of 1,000 + GST, a bill of 200 + GST, a cash sale and an
  // expense of 115 each including GST; and a sale in March 2026, before the range.
  void build_books() {
    document("/invoices", add_contact("Aroha Ngata", "CUSTOMER"), "2026-06-10", "1000", "4-1000");
    document("/bills", add_contact("Pipi Paper", "SUPPLIER"), "2026-06-12", "200", "6-3000");
    transaction("sale", "115", "2026-07-02");
    transaction("expense", "57.50", "2026-07-03");
    transaction("sale", "230", "2026-03-15");
  }

  Page get(const std::string& target) {
    Page page = browser->get(target);
    EXPECT_EQ(200, page.status) << target << "\n" << page.body.substr(0, 1000);
    return page;
  }

  // The PDF of a paper as text, checking it comes as an attachment named `file_name`.
  std::string pdf_text(const std::string& target, const std::string& file_name) {
    Page answer = browser->get(target);
    EXPECT_EQ(200, answer.status) << target << "\n" << answer.body.substr(0, 1000);
    EXPECT_EQ("application/pdf", answer.header("Content-Type"));
    EXPECT_EQ("attachment; filename=\"" + file_name + "\"", answer.header("Content-Disposition"));
    const fs::path file = temp.path / file_name;
    std::ofstream(file, std::ios::binary) << answer.body;
    const pdf::ChildRun text = pdf::run_child({"/usr/bin/pdftotext", "-layout", file.string(), "-"}, "", 120s);
    EXPECT_TRUE(text.succeeded()) << "pdftotext (poppler-utils): " << text.start_error << text.errors;
    return text.output;
  }

  bool renderer_missing() {
    return browser->get("/tax-forms/income-tax?start=2026-06-01&end=2026-06-30").status == 503;
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
};

const std::string period = "start=2026-06-01&end=2026-07-31";

TEST_F(WorkingPapers, TheGstPaperCarriesTheBoxesOfTheGstScreen) {
  build_books();
  const Page screen = get("/gst?" + period);
  std::map<int, Decimal> boxes;
  static const std::regex box(R"re(data-box="(\d+)">([^<]*)<)re");
  for (auto it = std::sregex_iterator(screen.body.begin(), screen.body.end(), box); it != std::sregex_iterator();
       ++it) {
    boxes[std::stoi((*it)[1].str())] = amount_of((*it)[2].str());
  }
  ASSERT_EQ(11u, boxes.size());
  EXPECT_EQ(money::to_decimal("1265.00"), boxes[5]) << "the invoice and the cash sale";

  // The page: every box by its number, with the screen's figure.
  const Page html = get("/tax-forms/gst-summary?" + period + "&format=html");
  EXPECT_TRUE(contains(html.header("Content-Type"), "text/html"));
  EXPECT_EQ("", html.header("Content-Disposition"));
  for (int number = 5; number <= 14; ++number) {
    const std::regex row("Box " + std::to_string(number) + "\u00A0[^<]*</td><td class=\"num\">([^<]*)<");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(html.body, match, row)) << "Box " << number;
    EXPECT_EQ(boxes[number], amount_of(match[1].str())) << "Box " << number;
  }
  for (const char* part : {"<h1>GST return summary</h1>", "01 June 2026 to 31 July 2026",
                           "Working paper - the return itself must be filed on myIR.", "Tui &amp; Kea Studio"}) {
    EXPECT_TRUE(contains(html.body, part)) << part;
  }

  if (renderer_missing()) GTEST_SKIP() << "no PDF renderer on this computer";
  const std::string text = pdf_text("/tax-forms/gst-summary?" + period, "GST101A-working-paper.pdf");
  for (int number = 5; number <= 14; ++number) {
    EXPECT_EQ(boxes[number], pdf_line_amount(text, "Box " + std::to_string(number))) << "Box " << number << "\n"
                                                                                     << text;
  }
  EXPECT_EQ(boxes[15], pdf_line_amount(text, "GST to pay (Box 15)")) << text;
}

TEST_F(WorkingPapers, TheIr3AndIr10PapersCarryTheFiguresOfTheReports) {
  build_books();
  const Page profit_loss = get("/reports/profit-loss?" + period);
  const Decimal income = amount_of(marked(profit_loss.body, "data-figure", "income"));
  const Decimal expenses = amount_of(marked(profit_loss.body, "data-figure", "expenses"));
  const Decimal net_profit = amount_of(marked(profit_loss.body, "data-figure", "net_profit"));
  EXPECT_EQ(money::to_decimal("1100.00"), income);
  const Page balance_sheet = get("/reports/balance-sheet?as_at=2026-07-31");
  const Decimal assets = amount_of(marked(balance_sheet.body, "data-figure", "assets"));
  const Decimal liabilities = amount_of(marked(balance_sheet.body, "data-figure", "liabilities"));
  const Decimal earlier_assets =
      amount_of(marked(get("/reports/balance-sheet?as_at=2026-05-31").body, "data-figure", "assets"));
  EXPECT_NE(assets, earlier_assets);

  const Page ir3 = get("/tax-forms/income-tax?" + period + "&format=html");
  for (const char* part : {"<h1>Income tax working paper (IR3)</h1>", "<h2>Business income</h2>", "<h2>Income</h2>",
                           "01 June 2026 to 31 July 2026", "Working paper only - complete the IR3 itself on myIR.",
                           "IR3 also needs any other income, shareholder salaries"}) {
    EXPECT_TRUE(contains(ir3.body, part)) << part;
  }
  // Without a balance date the balance sheet is at the end of the range; with one, at that date.
  const Page ir10 = get("/tax-forms/financial-statements?" + period + "&format=html");
  EXPECT_TRUE(contains(ir10.body, "<h1>Financial statements (IR10)</h1>"));
  EXPECT_TRUE(contains(ir10.body, "Total assets</td><td class=\"num\">" + money::format_money(assets)));
  const Page ir10_earlier = get("/tax-forms/financial-statements?" + period + "&as_at=2026-05-31&format=html");
  EXPECT_TRUE(contains(ir10_earlier.body, "Total assets</td><td class=\"num\">" + money::format_money(earlier_assets)));
  const Page ir10_unreadable = get("/tax-forms/financial-statements?" + period + "&as_at=2026-02-30&format=html");
  EXPECT_TRUE(contains(ir10_unreadable.body, "Total assets</td><td class=\"num\">" + money::format_money(assets)));

  if (renderer_missing()) GTEST_SKIP() << "no PDF renderer on this computer";
  const std::string ir3_text = pdf_text("/tax-forms/income-tax?" + period, "IR3-working-paper.pdf");
  EXPECT_EQ(income, pdf_line_amount(ir3_text, "Total income")) << ir3_text;
  EXPECT_EQ(expenses, pdf_line_amount(ir3_text, "Total expenses")) << ir3_text;
  EXPECT_EQ(net_profit, pdf_line_amount(ir3_text, "Net profit before tax")) << ir3_text;
  EXPECT_EQ(net_profit, pdf_line_amount(ir3_text, "Net profit")) << ir3_text;

  const std::string ir10_text = pdf_text("/tax-forms/financial-statements?" + period, "IR10-working-paper.pdf");
  EXPECT_EQ(assets, pdf_line_amount(ir10_text, "Total assets")) << ir10_text;
  EXPECT_EQ(liabilities, pdf_line_amount(ir10_text, "Total liabilities")) << ir10_text;
  EXPECT_EQ(assets - liabilities, pdf_line_amount(ir10_text, "Net assets")) << ir10_text;
  EXPECT_EQ(income, pdf_line_amount(ir10_text, "Total income")) << ir10_text;
  EXPECT_EQ(expenses, pdf_line_amount(ir10_text, "Total expenses")) << ir10_text;
  EXPECT_EQ(net_profit, pdf_line_amount(ir10_text, "Net profit")) << ir10_text;
}

TEST_F(WorkingPapers, DatesThatAreNotARealRangeAreRefusedInPlainWords) {
  const std::string paper = "Choose a real start and end date for this working paper.";
  const std::string statements = "Choose a real start and end date for these statements.";
  struct Case {
    std::string target;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"/tax-forms/gst-summary?start=2026-02-30&end=2026-03-31", paper},
      {"/tax-forms/gst-summary?start=2026-04-01&end=2026-03-31", paper},
      {"/tax-forms/income-tax?start=yesterday&end=2026-03-31&format=html", paper},
      {"/tax-forms/income-tax?start=2026-04-01&end=", paper},
      {"/tax-forms/financial-statements?start=2026-04-01&end=2026-13-01", statements},
      {"/tax-forms/financial-statements?start=2026-05-01&end=2026-04-30&as_at=2026-04-30", statements},
  };
  for (const Case& item : cases) {
    const Page answer = browser->get(item.target);
    EXPECT_EQ(400, answer.status) << item.target;
    EXPECT_EQ(item.sentence, answer.body) << item.target;
    EXPECT_TRUE(contains(answer.header("Content-Type"), "text/html")) << item.target;
  }
  // A missing date is the web layer's missing-field page.
  for (const char* target :
       {"/tax-forms/gst-summary?end=2026-03-31", "/tax-forms/financial-statements?start=2026-04-01"}) {
    const Page answer = browser->get(target);
    EXPECT_EQ(400, answer.status) << target;
    EXPECT_TRUE(contains(answer.body, "Some details were missing")) << target;
  }
}

TEST_F(WorkingPapers, AGstPaperBeforeTheRegistrationDateIsAllZeros) {
  build_books();
  {
    db::UnitOfWork unit(*pool);
    settings::set(unit, "gst_registered_from", "2026-08-01");
  }
  const Page html = get("/tax-forms/gst-summary?" + period + "&format=html");
  for (int number = 5; number <= 14; ++number) {
    EXPECT_TRUE(contains(html.body, "Box " + std::to_string(number) + "\u00A0")) << number;
  }
  const std::regex amounts(R"re(<td class="num">\(?([^<)]*)\)?<)re");
  int rows = 0;
  for (auto it = std::sregex_iterator(html.body.begin(), html.body.end(), amounts); it != std::sregex_iterator();
       ++it) {
    EXPECT_TRUE((*it)[1].str() == "$0.00" || (*it)[1].str() == "\u2014") << (*it)[1].str();
    ++rows;
  }
  EXPECT_EQ(13, rows);
}

TEST_F(WorkingPapers, TheIndexOffersTheLastFourGstPeriodsAndTheTaxYearToDate) {
  const Page index = get("/tax-forms");
  EXPECT_TRUE(contains(index.body, "<h1>IRD working papers</h1>"));
  const std::regex periods("data-gst-period=\"");
  EXPECT_EQ(4,
            std::distance(std::sregex_iterator(index.body.begin(), index.body.end(), periods), std::sregex_iterator()));
  const std::regex year_start(R"re(id="ir3-start" name="start" type="date" value="(\d{4})-04-01")re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(index.body, match, year_start)) << index.body;
  EXPECT_TRUE(contains(index.body, "href=\"/fbt\""));
  EXPECT_TRUE(contains(index.body, "aria-current=\"page\"")) << "the GST entry of the menu is marked";
}

}  // namespace

}  // namespace quorva::testing
