// The fringe benefit register and its IR4 working paper over real HTTP: benefits either side of
// 1 April in different tax years, single and pooled rates in one quarter with each benefit's FBT
// rounded before the sum, one employee however the name is typed, an empty quarter, refused
// values that store nothing, removing a benefit, and quarter and year read as whole numbers.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "server_process.hpp"
#include "services/pdf/process.hpp"

namespace quorva::testing {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text inside the first element marked with `marker` within the quarter's block.
std::string quarter_figure(const std::string& body, int quarter, const std::string& marker) {
  const std::regex pattern("data-quarter=\"" + std::to_string(quarter) + "\"[\\s\\S]*?" + marker + "[^>]*>([^<]*)<");
  std::smatch match;
  return std::regex_search(body, match, pattern) ? match[1].str() : "(missing)";
}

// A row of the IR4 table in the paper's HTML: the label cell and the figure beside it.
std::string paper_row(const std::string& body, const std::string& label) {
  const std::regex pattern("<td>" + label + "</td><td class=\"num\">([^<]*)<");
  std::smatch match;
  return std::regex_search(body, match, pattern) ? match[1].str() : "(missing " + label + ")";
}

class FbtRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    browser = std::make_unique<Browser>(server->port());
  }

  // Records a benefit and returns the flash of the page the answer leads to.
  PageFlash record(const std::string& name, const std::string& value, const std::string& date,
                   const std::string& rate = "SINGLE", const std::string& type = "MOTOR_VEHICLE") {
    Page answer = browser->post("/fbt/benefits", {{"employee_name", name},
                                                  {"taxable_value", value},
                                                  {"date_provided", date},
                                                  {"fbt_rate", rate},
                                                  {"benefit_type", type}});
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ("/fbt", answer.header("Location"));
    return flash_on(browser->follow(answer));
  }

  long long count(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  Page get(const std::string& target) {
    Page page = browser->get(target);
    EXPECT_EQ(200, page.status) << target << "\n" << page.body.substr(0, 1000);
    return page;
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Browser> browser;
};

TEST_F(FbtRegister, BenefitsOn31MarchAnd1AprilLandInDifferentTaxYears) {
  // The flash as the page writes it, the apostrophe escaped.
  EXPECT_EQ("Aroha Ngata&#39;s benefit recorded in quarter 4.", record("  Aroha Ngata ", "1000", "2026-03-31").message);
  EXPECT_EQ("Aroha Ngata&#39;s benefit recorded in quarter 1.", record("Aroha Ngata", "500", "2026-04-01").message);

  const Page ending_2026 = get("/fbt?year=2026");
  EXPECT_TRUE(contains(ending_2026.body, "data-year-shown=\"2026\""));
  EXPECT_EQ("$1,000.00", quarter_figure(ending_2026.body, 4, "data-quarter-value"));
  EXPECT_EQ("$639.30", quarter_figure(ending_2026.body, 4, "data-quarter-fbt"));
  EXPECT_EQ("$0.00", quarter_figure(ending_2026.body, 1, "data-quarter-value"));
  EXPECT_TRUE(contains(ending_2026.body, "data-benefit-quarter=\"4\""));
  EXPECT_FALSE(contains(ending_2026.body, "data-benefit-quarter=\"1\""));

  const Page ending_2027 = get("/fbt?year=2027");
  EXPECT_EQ("$500.00", quarter_figure(ending_2027.body, 1, "data-quarter-value"));
  EXPECT_EQ("$0.00", quarter_figure(ending_2027.body, 4, "data-quarter-value"));
  EXPECT_FALSE(contains(ending_2027.body, "data-benefit-quarter=\"4\""));

  // The working papers of the two quarters each hold one benefit.
  EXPECT_EQ("$1,000.00", paper_row(get("/tax-forms/fbt?quarter=4&tax_year=2026&format=html").body,
                                   "Total taxable value of benefits"));
  EXPECT_EQ("$500.00", paper_row(get("/tax-forms/fbt?quarter=1&tax_year=2027&format=html").body,
                                 "Total taxable value of benefits"));
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM fbt_benefits WHERE employee_name <> 'Aroha Ngata'")) << "stored trimmed";
}

TEST_F(FbtRegister, SingleAndPooledRatesInOneQuarterAreSummedBenefitByBenefitAndNamed) {
  record("Aroha Ngata", "1,000.00", "2026-05-10", "SINGLE");
  record("aroha ngata ", "$1000", "2026-05-11", "POOLED", "FREE_GOODS");
  // 0.01 at the pooled rate is due 0.004925, which rounds to nothing; their sum, rounded once,
  // would make a cent.
  record("Mere Tane", "0.01", "2026-06-01", "POOLED", "OTHER");
  record("Mere Tane", "0.01", "2026-06-02", "POOLED", "OTHER");
  record("Hemi Walker", "100", "2026-07-01", "ALTERNATE", "NOT_A_TYPE");  // quarter 2

  const Page screen = get("/fbt?year=2027");
  EXPECT_EQ("$2,000.02", quarter_figure(screen.body, 1, "data-quarter-value"));
  EXPECT_EQ("$1,131.80", quarter_figure(screen.body, 1, "data-quarter-fbt"));
  EXPECT_EQ("$63.93", quarter_figure(screen.body, 2, "data-quarter-fbt")) << "an unknown rate is the single rate";
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM fbt_benefits WHERE fbt_rate = 'SINGLE' AND benefit_type = 'OTHER' "
                     "AND employee_name = 'Hemi Walker'"));

  const Page paper = get("/tax-forms/fbt?quarter=1&tax_year=2027&format=html");
  EXPECT_TRUE(contains(paper.header("Content-Type"), "text/html"));
  for (const char* part : {"<h1>Fringe benefit tax working paper (IR4)</h1>", "Quarter 1, year ending 31 March 2027",
                           "Working paper only - complete the IR4 itself on myIR."}) {
    EXPECT_TRUE(contains(paper.body, part)) << part;
  }
  EXPECT_EQ("1", paper_row(paper.body, "Quarter"));
  EXPECT_EQ("2027", paper_row(paper.body, "Tax year ending 31 March"));
  EXPECT_EQ("2", paper_row(paper.body, "Employees receiving benefits")) << "Aroha Ngata typed two ways is one employee";
  EXPECT_EQ("$2,000.02", paper_row(paper.body, "Total taxable value of benefits"));
  EXPECT_EQ("$1,131.80", paper_row(paper.body, "FBT payable \\(single rate 63\\.93% and pooled rate 49\\.25%\\)"));
  EXPECT_EQ("$63.93", paper_row(get("/tax-forms/fbt?quarter=2&tax_year=2027&format=html").body,
                                "FBT payable \\(single rate 63\\.93%\\)"));

  // The PDF: an attachment under the paper's own name, with the same figures.
  Page pdf = browser->get("/tax-forms/fbt?quarter=01&tax_year=2027");
  if (pdf.status == 503) GTEST_SKIP() << "no PDF renderer on this computer";
  ASSERT_EQ(200, pdf.status) << pdf.body.substr(0, 500);
  EXPECT_EQ("application/pdf", pdf.header("Content-Type"));
  EXPECT_EQ("attachment; filename=\"IR4-Q1-2027.pdf\"", pdf.header("Content-Disposition"));
  const fs::path file = temp.path / "ir4.pdf";
  std::ofstream(file, std::ios::binary) << pdf.body;
  const pdf::ChildRun text = pdf::run_child({"/usr/bin/pdftotext", "-layout", file.string(), "-"}, "", 120s);
  ASSERT_TRUE(text.succeeded()) << text.start_error << text.errors;
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(Employees receiving benefits\s+2\b)"))) << text.output;
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(Total taxable value of benefits\s+\$2,000\.02)")));
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(pooled rate 49\.25%\)\s+\$1,131\.80)"))) << text.output;
}

TEST_F(FbtRegister, AQuarterWithNoBenefitsGivesZerosAndQuarterAndYearMustBeWholeNumbers) {
  record("Aroha Ngata", "1000", "2026-05-10");
  for (const char* target :
       {"/tax-forms/fbt?quarter=3&tax_year=2027&format=html", "/tax-forms/fbt?quarter=7&tax_year=1999&format=html"}) {
    const Page paper = get(target);
    EXPECT_EQ("0", paper_row(paper.body, "Employees receiving benefits")) << target;
    EXPECT_EQ("$0.00", paper_row(paper.body, "Total taxable value of benefits")) << target;
    EXPECT_EQ("$0.00", paper_row(paper.body, "FBT payable \\(single rate 63\\.93%\\)")) << target;
  }
  EXPECT_EQ("$0.00", quarter_figure(get("/fbt?year=2031").body, 1, "data-quarter-fbt"));

  // Nothing but a whole number reaches the file name: anything else is refused as a field of
  // the wrong type, as is a missing one.
  for (const char* query :
       {"quarter=1%0D%0ASet-Cookie:%20x=1&tax_year=2027", "quarter=one&tax_year=2027", "quarter=1&tax_year=2027.5",
        "quarter=1&tax_year=99999999999", "quarter=1", "tax_year=2027", "quarter=&tax_year=2027"}) {
    const Page refused = browser->get(std::string("/tax-forms/fbt?") + query);
    EXPECT_EQ(400, refused.status) << query;
    EXPECT_EQ("", refused.header("Content-Disposition")) << query;
  }
  EXPECT_EQ(400, browser->get("/fbt?year=next").status);
}

TEST_F(FbtRegister, AValueThatIsNotAnAmountAboveZeroIsRefusedAndNothingIsStored) {
  for (const char* value : {"", "abc", "0", "0.00", "0.004", "-250", "$-5", "1e5", "12,50"}) {
    const PageFlash flash = record("Aroha Ngata", value, "2026-05-10");
    EXPECT_EQ("error", flash.level) << value;
    EXPECT_EQ("Enter the taxable value of the benefit as an amount above zero, such as 1,250.00.", flash.message)
        << value;
  }
  const PageFlash unnamed = record("   ", "100", "2026-05-10");
  EXPECT_EQ("error", unnamed.level);
  EXPECT_EQ("Enter the name of the employee who received the benefit.", unnamed.message);
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM fbt_benefits"));

  EXPECT_EQ("success", record("Aroha Ngata", "$1,250.50", "2026-05-10").level);
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM fbt_benefits WHERE taxable_value = 1250.5"));

  // A missing field is the web layer's missing-field page, not a benefit of nothing.
  EXPECT_EQ(400, browser->post("/fbt/benefits", {{"employee_name", "Aroha Ngata"}}).status);
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM fbt_benefits"));
}

TEST_F(FbtRegister, ABenefitIsRemovedAndOneThatDoesNotExistIs404) {
  record("Aroha Ngata", "1000", "2026-05-10");
  const long long id = count("SELECT id FROM fbt_benefits");
  Page removed = browser->post("/fbt/benefits/" + std::to_string(id) + "/delete", {});
  ASSERT_EQ(303, removed.status);
  EXPECT_EQ("Benefit removed.", flash_on(browser->follow(removed)).message);
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM fbt_benefits"));

  const Page missing = browser->post("/fbt/benefits/" + std::to_string(id) + "/delete", {});
  EXPECT_EQ(404, missing.status);
  EXPECT_TRUE(contains(missing.body, "That benefit does not exist"));
}

}  // namespace

}  // namespace quorva::testing
