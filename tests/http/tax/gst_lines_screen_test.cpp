// The GST screen over real HTTP: its line list shows the GST recorded in the ledger, so it adds
// up to the boxes, and the return's heading names the basis in use.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "document_books.hpp"
#include "server_process.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Decimal dec(const std::string& text) { return money::to_decimal(text::replace_all(text, ",", "")); }

class GstLinesScreen : public DocumentBooks {
 protected:
  // The GST column of the period's line list is `gst_shown`, gross is net plus GST on every
  // line, and the column adds up to Box 8 (income) and to `box12` (expenses).
  void expect_list_adds_up(const std::vector<std::string>& gst_shown, const std::string& box12);
};

}  // namespace

TEST_F(GstLinesScreen, TheGstLineListShowsTheGstRecordedAndAddsUpToTheBoxes) {
  // 65.20 including GST is 56.70 plus 8.50, where 15 % of 56.70 would be 8.51.
  post("/invoices", {{"Lesson", "1", "65.20"}}, true, "4-1000");
  const long long bill =
      post("/bills", {{"Strings", "1", "65.20"}, {"Rosin", "1", "65.20"}, {"Postage", "1", "5.00"}}, true, "6-9000");
  expect_list_adds_up({"8.50", "-8.50", "-8.50", "-0.65"}, "17.65");

  // Voided, the bill's reversal shows the same GST turned round, and Box 12 comes to nothing.
  EXPECT_EQ(303, browser->post("/invoices/" + std::to_string(bill) + "/void", {}).status);
  expect_list_adds_up({"8.50", "-8.50", "-8.50", "-0.65", "8.50", "8.50", "0.65"}, "0.00");
}

void GstLinesScreen::expect_list_adds_up(const std::vector<std::string>& gst_shown, const std::string& box12) {
  const Page page = browser->get("/gst?start=2026-04-01&end=2026-05-31");
  ASSERT_EQ(200, page.status);

  static const std::regex row(
      R"re(<tr data-line="\d+" class="is-(income|expense)">[\s\S]*?<td class="num[^"]*">([^<]*)</td>\s*<td class="num">([^<]*)</td>\s*<td class="num">([^<]*)</td>)re");
  Decimal output_gst = money::ZERO, input_gst = money::ZERO;
  std::vector<std::string> shown;
  for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), row); it != std::sregex_iterator(); ++it) {
    shown.push_back((*it)[3].str());
    EXPECT_EQ(dec((*it)[4].str()), dec((*it)[2].str()) + dec((*it)[3].str())) << "gross is net plus GST";
    ((*it)[1].str() == "income" ? output_gst : input_gst) += dec((*it)[3].str());
  }
  EXPECT_EQ(gst_shown, shown);
  const std::regex box(R"re(data-box="(\d+)">([^<]*)<)re");
  std::map<std::string, std::string> boxes;
  for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), box); it != std::sregex_iterator(); ++it) {
    boxes[(*it)[1].str()] = (*it)[2].str();
  }
  EXPECT_EQ(dec(boxes["8"]), output_gst);
  EXPECT_EQ(dec(boxes["12"]), -input_gst) << "Box 12 " << boxes["12"];
  EXPECT_EQ(box12, boxes["12"]);
}

TEST_F(GstLinesScreen, TheReturnsHeadingNamesTheBasisInUse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"payments", "Payments basis (GST when money actually moves)"},
      {"invoice", "Invoice basis (GST at the date you invoice or receive a bill)"},
      {"", "Invoice basis (GST at the date you invoice or receive a bill)"},
  };
  for (const auto& [basis, label] : cases) {
    set("gst_accounting_basis", basis);
    const Page page = browser->get("/gst");
    EXPECT_TRUE(contains(page.body, "<dt>Basis</dt><dd>" + label + "</dd>")) << basis;
  }
}

}  // namespace quorva::testing
