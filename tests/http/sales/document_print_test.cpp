// A GST-inclusive document over real HTTP prints prices whose arithmetic adds up: each line's
// quantity times unit price is its amount and the amounts add up to the figure beside them, on
// the document page, in the print view and in the PDF made from it.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/decimal.hpp"
#include "core/text.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "document_books.hpp"
#include "server_process.hpp"
#include "services/books/money/money.hpp"
#include "services/pdf/process.hpp"

namespace quorva::testing {

namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Decimal dec(const std::string& text) { return money::to_decimal(text::replace_all(text, ",", "")); }

// The print view's lines: quantity, unit price and amount as written.
struct PrintedLine {
  std::string quantity, price, amount;
};
std::vector<PrintedLine> printed_lines(const std::string& body) {
  static const std::regex row(
      R"re(<td class="num">([^<]*)</td>\s*<td class="num" data-line-price>([^<]*)</td>[\s\S]*?<td class="num" data-line-amount>([^<]*)</td>)re");
  std::vector<PrintedLine> lines;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
    lines.push_back({(*it)[1].str(), (*it)[2].str(), (*it)[3].str()});
  }
  return lines;
}

// The figure after a data attribute: data-print-total>$30.00< gives "30.00".
std::string figure(const std::string& body, const std::string& attribute) {
  const std::regex after(attribute + R"re(>\$?([^<]*)<)re");
  std::smatch match;
  return std::regex_search(body, match, after) ? match[1].str() : "<none>";
}

class DocumentPrint : public DocumentBooks {
 protected:
  void sql(const std::string& statement) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec(statement);
  }
};

// Each line's quantity × unit price is its amount to the cent, and the amounts add up to `sum`.
void expect_arithmetic_adds_up(const std::vector<PrintedLine>& lines, const std::string& sum, const std::string& what) {
  Decimal added = money::ZERO;
  for (const PrintedLine& line : lines) {
    EXPECT_EQ(dec(line.amount), money::money(dec(line.quantity) * dec(line.price)))
        << what << ": " << line.quantity << " x " << line.price << " = " << line.amount;
    added += dec(line.amount);
  }
  EXPECT_EQ(dec(sum), added) << what;
}

}  // namespace

TEST_F(DocumentPrint, APrintedDocumentsArithmeticAddsUp) {
  struct Case {
    std::string name;
    std::vector<std::array<std::string, 3>> lines;
    bool inclusive;
    std::string sql;                  // a change older books may hold, or ""
    std::vector<std::string> prices;  // the unit prices printed
    std::string lines_add_up_to;      // the figure the lines add up to
    std::string note;
  };
  const std::vector<Case> cases = {
      {"inclusive",
       {{"Lessons", "3", "10"}, {"Sheet music", "2.35", "19.99"}},
       true,
       "",
       {"10.00", "19.99"},
       "total",
       "Unit prices and amounts include GST."},
      {"exclusive",
       {{"Lessons", "3", "10"}, {"Sheet music", "2.35", "19.99"}},
       false,
       "",
       {"10.00", "19.99"},
       "subtotal",
       "Unit prices and amounts exclude GST."},
      // Typed prices that cannot be recovered: the GST-exclusive ones, with the digits they need.
      {"unrecoverable",
       {{"Lessons", "3", "10"}},
       true,
       "UPDATE invoice_lines SET amount = 26.08 WHERE invoice_id = {id}; "
       "UPDATE invoices SET subtotal = 26.08, total = 29.99 WHERE id = {id}",
       {"8.693"},
       "subtotal",
       "Unit prices and amounts exclude GST."},
  };
  for (const Case& item : cases) {
    const long long id = post("/invoices", item.lines, item.inclusive, "4-1000");
    if (!item.sql.empty()) sql(text::replace_all(item.sql, "{id}", std::to_string(id)));
    const Page print = browser->get("/invoices/" + std::to_string(id) + "/print");
    ASSERT_EQ(200, print.status) << item.name;
    const std::vector<PrintedLine> lines = printed_lines(print.body);
    ASSERT_EQ(item.prices.size(), lines.size()) << item.name;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(item.prices[i], lines[i].price) << item.name;
    expect_arithmetic_adds_up(lines, figure(print.body, "data-print-" + item.lines_add_up_to), item.name);
    EXPECT_TRUE(contains(print.body, item.note)) << item.name;
    // Beside them, the GST total: excluding GST plus GST is the total.
    EXPECT_EQ(dec(figure(print.body, "data-print-total")),
              dec(figure(print.body, "data-print-subtotal")) + dec(figure(print.body, "data-print-gst")))
        << item.name;
  }

  // The example: 3 lessons at 10.00 including GST.
  const long long lessons = post("/invoices", {{"Lessons", "3", "10"}}, true, "4-1000");
  const Page print = browser->get("/invoices/" + std::to_string(lessons) + "/print");
  EXPECT_EQ("30.00", printed_lines(print.body).at(0).amount);
  EXPECT_EQ("3.91", figure(print.body, "data-print-gst"));
  EXPECT_EQ("26.09", figure(print.body, "data-print-subtotal"));

  // The document page shows the same prices.
  const Page view = browser->get("/invoices/" + std::to_string(lessons));
  EXPECT_TRUE(contains(view.body, "Prices include GST"));
  EXPECT_TRUE(contains(view.body, "<td class=\"num\">$10.00</td>\n            <td class=\"num\">$30.00</td>"));

  // And so does the PDF made from the print view.
  const Page pdf = browser->get("/invoices/" + std::to_string(lessons) + "/pdf");
  ASSERT_EQ(200, pdf.status) << pdf.body.substr(0, 400);
  const std::filesystem::path file = temp.path / "lessons.pdf";
  std::ofstream(file, std::ios::binary) << pdf.body;
  const pdf::ChildRun text = pdf::run_child({"/usr/bin/pdftotext", "-layout", file.string(), "-"}, "", 120s);
  ASSERT_TRUE(text.succeeded()) << "pdftotext (poppler-utils): " << text.start_error << text.errors;
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(Lessons\s+3\s+10\.00\s+15%\s+30\.00)"))) << text.output;
  EXPECT_TRUE(contains(text.output, "Unit prices and amounts include GST.")) << text.output;
}

}  // namespace quorva::testing
