// The report CSV downloads over real HTTP on books made through the real screens: each file,
// parsed back, holds the figures its screen shows for the same query, with text a spreadsheet
// could run written as text and a file name of the report and its dates.

#include <gtest/gtest.h>

#include <regex>

#include "core/clock.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A CSV file as rows of cells: quoted cells may hold commas, doubled quotes and line breaks.
Rows parse_csv(const std::string& text) {
  Rows rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      cell += c;
    }
  }
  EXPECT_TRUE(cell.empty() && row.empty()) << "the file does not end in a line feed";
  return rows;
}

// A shown amount ("$1,234.56", "-$15.00", "1,234.56") as a decimal.
Decimal shown_amount(const std::string& shown) {
  std::string digits;
  for (char c : shown) {
    if (c != '$' && c != ',') digits += c;
  }
  return money::to_decimal(digits);
}

// A file's amount cell: a plain number with two decimals, nothing else.
Decimal file_amount(const std::string& cell) {
  EXPECT_TRUE(std::regex_match(cell, std::regex("-?[0-9]+\\.[0-9]{2}"))) << "not a plain amount: " << cell;
  return money::to_decimal(cell);
}

// The text of the element carrying attribute="value" (data-figure="income").
std::string marked(const std::string& body, const std::string& attribute, const std::string& value) {
  std::smatch match;
  const std::regex pattern(attribute + "=\"" + value + "\"[^>]*>([^<]*)<");
  return std::regex_search(body, match, pattern) ? match[1].str() : "(missing " + value + ")";
}

// The first row whose cells at the given columns hold the given texts.
const std::vector<std::string>* find_row(const Rows& rows, const std::vector<std::pair<int, std::string>>& key) {
  for (const auto& row : rows) {
    bool all = true;
    for (const auto& [column, text] : key) all = all && column < int(row.size()) && row[column] == text;
    if (all) return &row;
  }
  return nullptr;
}

class ReportExports : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    {
      db::UnitOfWork unit(*pool);
      settings::set(unit, "gst_registered", "true");
    }
    browser = std::make_unique<Browser>(server->port());
  }

  void record(const std::string& type, const std::string& amount, const std::string& date,
              const std::string& description) {
    Page answer = browser->post("/transactions", {{"type", type},
                                                  {"date", date},
                                                  {"amount", amount},
                                                  {"description", description},
                                                  {"gst_treatment", "inclusive"}});
    ASSERT_EQ(303, answer.status) << answer.body;
  }

  long long contact(const std::string& name, const std::string& type) {
    Page added = browser->post("/contacts", {{"name", name}, {"type", type}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  void document(const std::string& base, long long contact_id, const std::string& price, const std::string& date) {
    Page saved = browser->post(base, {{"contact_id", std::to_string(contact_id)},
                                      {"description", "Work"},
                                      {"quantity", "1"},
                                      {"unit_price", price},
                                      {"date", date},
                                      {"due_date", date},
                                      {"post_now", "yes"}});
    ASSERT_EQ(303, saved.status) << saved.body;
  }

  // April 2025: a sale, an expense whose description a spreadsheet would run, an invoice to a
  // customer whose name would run too, and a bill. Amounts past a double's cents would do no
  // harm here, so the figures stay ordinary; the unit tests hold the exact-decimal cases.
  void build_books() {
    record("sale", "1234.56", "2025-04-02", "Counter sale");
    record("expense", "115", "2025-04-03", "=HYPERLINK(\"http://example.invalid\",\"Stationery\")");
    document("/invoices", contact("=Aroha Design", "CUSTOMER"), "200", "2025-04-05");
    document("/bills", contact("Kauri Supplies", "SUPPLIER"), "80.50", "2025-04-06");
  }

  // The CSV answer of `target`, checked as a download named `file_name`, parsed.
  Rows download(const std::string& target, const std::string& file_name) {
    Page answer = browser->get(target);
    EXPECT_EQ(200, answer.status) << target << ": " << answer.body.substr(0, 500);
    EXPECT_EQ("text/csv; charset=utf-8", answer.header("Content-Type")) << target;
    EXPECT_EQ("attachment; filename=\"" + file_name + "\"", answer.header("Content-Disposition")) << target;
    return parse_csv(answer.body);
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
};

TEST_F(ReportExports, EachFileHoldsTheFiguresItsScreenShows) {
  build_books();
  const std::string april = "start=2025-04-01&end=2025-04-30";
  const std::string today = clock::format_iso(clock::today());
  struct Figure {
    std::string attribute;  // on the screen: attribute="value" marks the shown amount
    std::string value;
    std::vector<std::pair<int, std::string>> row;  // in the file: the row's key cells
    int column;                                    // and the amount's column
  };
  struct Case {
    std::string screen;
    std::string csv;
    std::string file_name;
    std::vector<Figure> figures;
  };
  const std::vector<Case> cases = {
      {"/reports/profit-loss?" + april,
       "/reports/profit-loss.csv?" + april,
       "profit-loss-2025-04-01-to-2025-04-30.csv",
       {{"data-figure", "income", {{0, "Total income"}}, 4},
        {"data-figure", "expenses", {{0, "Total expenses"}}, 4},
        {"data-figure", "net_profit", {{0, "Net profit"}}, 4}}},
      {"/reports/balance-sheet?as_at=2025-04-30",
       "/reports/balance-sheet.csv?as_at=2025-04-30",
       "balance-sheet-2025-04-30.csv",
       {{"data-figure", "assets", {{0, "Total what you own"}}, 3},
        {"data-figure", "liabilities", {{0, "Total what you owe"}}, 3},
        {"data-figure", "total_equity", {{0, "Total equity"}}, 3}}},
      {"/reports/trial-balance?as_at=2025-04-30",
       "/reports/trial-balance.csv?as_at=2025-04-30",
       "trial-balance-2025-04-30.csv",
       {{"data-total", "debit", {{0, "Total"}}, 3}, {"data-total", "credit", {{0, "Total"}}, 4}}},
      {"/reports/ledger?" + april,
       "/reports/ledger.csv?" + april,
       "general-ledger-2025-04-01-to-2025-04-30.csv",
       {{"data-closing", "1-1000", {{0, "1-1000"}, {4, "Closing balance"}}, 8},
        {"data-closing", "1-1100", {{0, "1-1100"}, {4, "Closing balance"}}, 8},
        {"data-closing", "2-1000", {{0, "2-1000"}, {4, "Closing balance"}}, 8}}},
      {"/reports/cash?" + april,
       "/reports/cash.csv?" + april,
       "cash-2025-04-01-to-2025-04-30.csv",
       {{"data-figure", "money_in", {{0, "Total"}}, 1},
        {"data-figure", "money_out", {{0, "Total"}}, 2},
        {"data-figure", "net", {{0, "Total"}}, 3}}},
      {"/reports/outstanding",
       "/reports/outstanding.csv",
       "outstanding-" + today + ".csv",
       {{"data-total", "owed_to_you", {{0, "Total owed to you"}}, 7},
        {"data-total", "you_owe", {{0, "Total you owe"}}, 7}}},
      {"/gst?" + april,
       "/gst/return.csv?" + april,
       "gst-return-2025-04-01-to-2025-04-30.csv",
       {{"data-box", "5", {{0, "5"}}, 2},
        {"data-box", "6", {{0, "6"}}, 2},
        {"data-box", "8", {{0, "8"}}, 2},
        {"data-box", "11", {{0, "11"}}, 2},
        {"data-box", "12", {{0, "12"}}, 2},
        {"data-box", "15", {{0, "15"}}, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    Page screen = browser->get(c.screen);
    ASSERT_EQ(200, screen.status);
    // The screen links to its file, for the same query.
    std::string link = c.csv;
    link = std::regex_replace(link, std::regex("&"), "&amp;");
    EXPECT_NE(std::string::npos, screen.body.find("href=\"" + link + "\"")) << "no Download CSV link";
    const Rows rows = download(c.csv, c.file_name);
    ASSERT_FALSE(rows.empty());
    for (const Figure& figure : c.figures) {
      SCOPED_TRACE(figure.value);
      const std::string shown = marked(screen.body, figure.attribute, figure.value);
      const auto* row = find_row(rows, figure.row);
      ASSERT_NE(nullptr, row) << "no such row in the file";
      ASSERT_LT(figure.column, int(row->size()));
      EXPECT_EQ(shown_amount(shown).to_string(), file_amount((*row)[figure.column]).to_string())
          << "screen shows " << shown;
    }
  }
}

TEST_F(ReportExports, FigureCellsAreExactAndTextCellsCannotRun) {
  build_books();
  const Rows pl =
      download("/reports/profit-loss.csv?start=2025-04-01&end=2025-04-30", "profit-loss-2025-04-01-to-2025-04-30.csv");
  // 1234.56 including GST is 1073.53, and the invoice 200.00: written as it is, no grouping, no symbol.
  ASSERT_NE(nullptr, find_row(pl, {{0, "Total income"}}));
  EXPECT_EQ("1273.53", find_row(pl, {{0, "Total income"}})->at(4));

  const Rows ledger = download("/reports/ledger.csv?start=2025-04-01&end=2025-04-30&account=1-1000",
                               "general-ledger-2025-04-01-to-2025-04-30.csv");
  const auto* expense = find_row(ledger, {{0, "1-1000"}, {2, "2025-04-03"}});
  ASSERT_NE(nullptr, expense);
  EXPECT_EQ("'=HYPERLINK(\"http://example.invalid\",\"Stationery\")", expense->at(4));
  EXPECT_EQ("115.00", expense->at(7));
  for (std::size_t i = 1; i < ledger.size(); ++i) EXPECT_EQ("1-1000", ledger[i][0]) << "only the account asked for";

  const Rows outstanding =
      download("/reports/outstanding.csv", "outstanding-" + clock::format_iso(clock::today()) + ".csv");
  const auto* invoice = find_row(outstanding, {{0, "Owed to you"}});
  ASSERT_NE(nullptr, invoice);
  EXPECT_EQ("'=Aroha Design", invoice->at(2));
  EXPECT_EQ("More than 60 days late", invoice->at(8));

  // The GST lines: every line the screen lists, in its order, with its amounts.
  Page screen = browser->get("/gst?start=2025-04-01&end=2025-04-30");
  const Rows lines =
      download("/gst/lines.csv?start=2025-04-01&end=2025-04-30", "gst-lines-2025-04-01-to-2025-04-30.csv");
  const std::regex line_pattern("<tr data-line=\"([0-9]+)\"[\\s\\S]*?</tr>");
  const std::regex amount_pattern("<td class=\"num[^\"]*\">([^<]*)</td>");
  std::size_t index = 1;
  for (auto it = std::sregex_iterator(screen.body.begin(), screen.body.end(), line_pattern);
       it != std::sregex_iterator(); ++it, ++index) {
    ASSERT_LT(index, lines.size());
    EXPECT_EQ((*it)[1].str(), lines[index][1]);
    const std::string block = (*it)[0].str();
    std::vector<std::string> shown;
    for (auto a = std::sregex_iterator(block.begin(), block.end(), amount_pattern); a != std::sregex_iterator(); ++a) {
      shown.push_back((*a)[1].str());
    }
    ASSERT_EQ(3u, shown.size());
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(shown_amount(shown[k]).to_string(), file_amount(lines[index][5 + k]).to_string());
    }
  }
  EXPECT_EQ(5u, index) << "four lines: the sale, the expense, the invoice's and the bill's";
  EXPECT_EQ(6u, lines.size()) << "the header, four lines and the total";
  EXPECT_EQ("Total", lines.back()[0]);
}

TEST_F(ReportExports, EmptyBooksGiveHeadersAndZeroTotals) {
  const Rows tb = download("/reports/trial-balance.csv?as_at=2025-04-30", "trial-balance-2025-04-30.csv");
  ASSERT_EQ(2u, tb.size());
  EXPECT_EQ((std::vector<std::string>{"Code", "Account", "Type", "Debit", "Credit"}), tb[0]);
  EXPECT_EQ((std::vector<std::string>{"Total", "", "", "0.00", "0.00"}), tb[1]);
  // An unreadable date falls back to today, as on the screen, and the name says so.
  download("/reports/balance-sheet.csv?as_at=2025-13-01",
           "balance-sheet-" + clock::format_iso(clock::today()) + ".csv");
}

}  // namespace
}  // namespace quorva::testing
