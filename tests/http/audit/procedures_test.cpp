// The assurance programme over real HTTP on small books made through the screens: each
// procedure on clean books, then one planted fault per procedure that can find one, and the
// working papers read back as CSV.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "document_books.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string shown(std::string html) {
  for (auto [from, to] : {std::pair{"&#39;", "'"}, std::pair{"&#34;", "\""}, std::pair{"&amp;", "&"}}) {
    for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + 1)) {
      html.replace(at, std::string_view(from).size(), to);
    }
  }
  return html;
}

// RFC 4180 records: quoted fields with doubled quotes, each record ended by CRLF.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, bool& crlf_only) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  crlf_only = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      fields.push_back(field);
      field.clear();
      records.push_back(fields);
      fields.clear();
      ++i;
    } else if (c == '\n') {
      crlf_only = false;
    } else {
      field += c;
    }
  }
  if (!field.empty() || !fields.empty()) crlf_only = false;
  return records;
}

class Procedures : public DocumentBooks {
 public:
  // The planted faults of the table below reach the books through these.
  using DocumentBooks::browser;
  using DocumentBooks::post;
  using DocumentBooks::set;

 protected:
  void SetUp() override {
    DocumentBooks::SetUp();
    record("sale", "115", "2026-04-02", "Counter sale");
    record("expense", "46", "2026-04-03", "Stationery");
  }


 public:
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

  void sql(const std::string& statement) {
    SQLite::Database database((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    database.exec(statement);
  }


 protected:
  // The procedure's status and finding as its working paper's CSV gives them.
  std::pair<std::string, std::string> result_of(const std::string& code) {
    Page paper = browser->get("/audit/working-paper/" + code + ".csv");
    EXPECT_EQ(200, paper.status) << paper.body;
    bool crlf = false;
    const auto records = parse_csv(paper.body, crlf);
    EXPECT_TRUE(crlf) << paper.body;
    EXPECT_GE(records.size(), 4u);
    if (records.size() < 3 || records[2].size() < 3) return {};
    return {records[2][1], records[2][2]};
  }
};

TEST_F(Procedures, CleanBooksPassWhereNothingIsWrong) {
  set("gst_registered", "false");
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"A01", "No exceptions", "2 entries verified, no breaks in the chain."},
      {"A02", "No exceptions", "Every entry balances: money in equals money out."},
      {"A03", "No exceptions", "The bank agrees with the statement and nothing is waiting."},
      {"A04", "No exceptions", "$0.00 outstanding across 0 invoices."},
      {"A05", "No exceptions", "$0.00 owed to suppliers."},
      {"A06", "For information", "Not registered for GST, so there is nothing to reconcile."},
      {"A07", "For information", "2 manual entries in the books."},
      {"A08", "No exceptions", "Nothing repeats: no two payments of the same amount to the same payee within a week."},
      {"A09", "No exceptions", "No future-dated entries, and nothing has been posted into a packed period."},
      {"A10", "No exceptions", "Every document over $50 carries what it needs."},
      {"A11", "No exceptions", "No single expense over $1,000 this financial year."},
      {"A12", "For information", "Nothing has been sealed into a package yet."},
      {"A14", "No exceptions",
       "The trial balance reproduces to the cent, and the balance sheet is out by $0.00. Profit for the year to date:"},
      {"A15", "No exceptions",
       "2 entries and nothing is missing: no gaps, no repeated fingerprints. Nothing has witnessed them yet."},
  };
  for (const auto& [code, status, summary] : expected) {
    const auto [got_status, got_summary] = result_of(code);
    EXPECT_EQ(status, got_status) << code << ": " << got_summary;
    EXPECT_EQ(0u, got_summary.rfind(summary, 0)) << code << ": " << got_summary;
  }
}

struct Fault {
  std::string name;
  std::string code;
  std::string status;
  std::string finding;  // a part of the summary
  std::function<void(Procedures&)> plant;
};

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table = {
      {"an entry edited behind the program", "A01", "Exceptions to look at",
       "1 entries no longer match their fingerprint.",
       [](Procedures& t) { t.sql("UPDATE journal_entries SET description = 'Altered' WHERE id = 1"); }},
      {"a forged link, which is both a link and a content problem of one entry", "A01", "Exceptions to look at",
       "1 entries no longer match their fingerprint.",
       [](Procedures& t) { t.sql("UPDATE journal_entries SET previous_hash = '" + std::string(64, 'f') + "' WHERE id = 2"); }},
      {"a line changed so the entry no longer balances", "A02", "Exceptions to look at",
       "1 entries do not balance.",
       [](Procedures& t) {
         t.sql("UPDATE journal_lines SET debit = debit + 0.02 WHERE id = (SELECT MIN(id) FROM journal_lines "
               "WHERE journal_entry_id = 2 AND debit > 0)");
       }},
      {"a statement balance the ledger does not reach", "A03", "Exceptions to look at",
       "Bank: the ledger is $-100.00 away from the statement.",
       [](Procedures& t) {
         t.set("bank_statement_balance", "169.00");
         t.set("bank_statement_date", "2026-04-30");
       }},
      {"an invoice overpaid by two cents", "A04", "Exceptions to look at", "1 look overpaid.",
       [](Procedures& t) {
         const long long id = t.post("/invoices", {{{"Design", "1", "100.00"}}}, false, "4-1000");
         t.sql("UPDATE invoices SET amount_paid = total + 0.02 WHERE id = " + std::to_string(id));
       }},
      {"a bill long past its due date", "A05", "For information", "1 bills are more than 60 days past due.",
       [](Procedures& t) { t.post("/bills", {{{"Paper", "1", "80.00"}}}, false, "6-1000"); }},
      {"the same payment twice within a week", "A08", "Exceptions to look at",
       "1 pairs look like the same payment twice.",
       [](Procedures& t) {
         t.record("expense", "230", "2026-04-06", "Courier run");
         t.record("expense", "230", "2026-04-09", "Courier run");
       }},
      {"an entry dated in the future", "A09", "Exceptions to look at",
       "1 entries are dated in the future and 0 fall inside a period that has been packed.",
       [](Procedures& t) { t.record("expense", "20", "2099-01-05", "Prepaid parking"); }},
      {"a bill with no supplier reference and no GST number", "A10", "For information",
       "2 documents have something missing.",
       [](Procedures& t) { t.post("/bills", {{{"Paper", "1", "50.00"}}}, true, "6-1000"); }},
      {"a large round expense", "A11", "For information", "1 expense lines over $1,000 this financial year.",
       [](Procedures& t) { t.record("expense", "2300", "2026-11-02", "New chairs"); }},
      {"a deleted draft between two entries", "A15", "For information",
       "3 entries, with 1 number missing. A deleted draft is the usual reason.",
       [](Procedures& t) {
         t.sql("INSERT INTO journal_entries (id, date, entry_type, status) VALUES (3, '2026-04-04', 'MANUAL', "
               "'DRAFT')");
         t.record("expense", "12", "2026-04-05", "Milk");
         t.sql("DELETE FROM journal_entries WHERE id = 3");
       }},
      {"an entry removed from the middle of the chain", "A15", "Exceptions to look at",
       "Something has been taken out of this record: 1 broken links.",
       [](Procedures& t) {
         t.record("expense", "12", "2026-04-05", "Milk");
         t.sql("DELETE FROM journal_lines WHERE journal_entry_id = 2; DELETE FROM journal_entries WHERE id = 2");
       }},
      {"an entry voided by the one who made it", "A16", "For information",
       "1 entries were voided and reversed. None of that is an error",
       [](Procedures& t) { EXPECT_EQ(303, t.browser->post("/transactions/2/void", {{"reason", "typo"}}).status); }},
  };
  return table;
}

class PlantedFault : public Procedures, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PlantedFault, IsFoundByItsProcedure) {
  const Fault& fault = faults()[GetParam()];
  SCOPED_TRACE(fault.name);
  const auto [clean_status, clean_summary] = result_of(fault.code);
  EXPECT_FALSE(contains(clean_summary, fault.finding)) << clean_summary;
  fault.plant(*this);
  const auto [status, summary] = result_of(fault.code);
  EXPECT_EQ(fault.status, status) << summary;
  EXPECT_TRUE(contains(summary, fault.finding)) << summary;
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedFault, ::testing::Range<std::size_t>(0, 13));

TEST_F(Procedures, TheScreenListsExceptionsFirstAndAPaperShowsItsEvidence) {
  record("expense", "20", "2099-01-05", "Prepaid parking");
  Page page = browser->get("/audit/procedures");
  ASSERT_EQ(200, page.status) << page.body;
  std::vector<std::pair<std::string, std::string>> order;  // (status, code)
  for (std::size_t at = page.body.find("data-procedure=\""); at != std::string::npos;
       at = page.body.find("data-procedure=\"", at + 1)) {
    const std::string code = page.body.substr(at + 16, 3);
    const std::size_t status_at = page.body.find("data-status=\"", at) + 13;
    order.emplace_back(page.body.substr(status_at, page.body.find('"', status_at) - status_at), code);
  }
  ASSERT_EQ(16u, order.size());
  const std::map<std::string, int> rank = {{"exception", 0}, {"info", 1}, {"pass", 2}};
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LE(std::pair(rank.at(order[i - 1].first), order[i - 1].second),
              std::pair(rank.at(order[i].first), order[i].second));
  }
  EXPECT_EQ((std::pair<std::string, std::string>{"exception", "A09"}), order.front());

  Page paper = browser->get("/audit/working-paper/a09");  // codes are upper-cased
  ASSERT_EQ(200, paper.status);
  EXPECT_TRUE(contains(shown(paper.body), "dated in the future"));
  EXPECT_TRUE(contains(shown(paper.body), "Check every future-dated entry, and every entry dated inside a closed period."));

  Page unknown = browser->get("/audit/working-paper/A99");
  EXPECT_EQ(303, unknown.status);
  EXPECT_EQ("/audit/procedures", unknown.header("Location"));
  EXPECT_EQ(404, browser->get("/audit/working-paper/A99.csv").status);
}

TEST_F(Procedures, AWorkingPaperReadsBackAsCsvWithFormulaTextDisarmed) {
  record("expense", "230", "2026-04-06", "=HYPERLINK(\"x\"), paid");
  record("expense", "230", "2026-04-08", "=HYPERLINK(\"x\"), paid");
  Page paper = browser->get("/audit/working-paper/A08.csv");
  ASSERT_EQ(200, paper.status);
  EXPECT_EQ("text/csv; charset=utf-8", paper.header("Content-Type"));
  EXPECT_EQ("attachment; filename=\"quorva-A08.csv\"", paper.header("Content-Disposition"));
  bool crlf = false;
  const auto records = parse_csv(paper.body, crlf);
  EXPECT_TRUE(crlf);
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ((std::vector<std::string>{"Quorva working paper", "A08", "Duplicate payments"}), records[0]);
  EXPECT_EQ("Objective", records[1][0]);
  EXPECT_EQ((std::vector<std::string>{""}), records[3]);
  EXPECT_EQ((std::vector<std::string>{"Entry", "Date", "Amount", "Repeats", "Description"}), records[4]);
  EXPECT_EQ((std::vector<std::string>{"#4", "2026-04-08", "$230.00", "#3 on 2026-04-06",
                                      "'=HYPERLINK(\"x\"), paid"}),
            records[5]);

  // A negative figure stays a number; a paper without rows ends after the empty record.
  set("bank_statement_balance", "200.00");
  const auto bank = parse_csv(browser->get("/audit/working-paper/A03.csv").body, crlf);
  ASSERT_GE(bank.size(), 8u);
  EXPECT_EQ((std::vector<std::string>{"Difference", "$-591.00"}), bank[7]);
  const auto empty = parse_csv(browser->get("/audit/working-paper/A02.csv").body, crlf);
  EXPECT_EQ(4u, empty.size());
}

// The office week is judged on the business's own clock: 23:00 UTC on a Monday is 11:00 on a
// New Zealand Tuesday; 10:30 UTC on a Tuesday is 22:30 that evening; 01:00 UTC on a Wednesday
// is 13:00 there. Only the second is outside the office week.
TEST(ProceduresClock, OutsideTheOfficeWeekIsJudgedOnLocalTime) {
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books", {}, {{"TZ", "Pacific/Auckland"}}));
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  Browser browser(server.port());
  for (const char* day : {"2026-04-06", "2026-04-07", "2026-04-08"}) {
    ASSERT_EQ(303, browser.post("/transactions", {{"type", "expense"}, {"date", day}, {"amount", "10"},
                                                  {"description", "Fuel"}, {"gst_treatment", "inclusive"}})
                       .status);
  }
  {
    SQLite::Database database((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    database.exec("UPDATE journal_entries SET created_at = '2026-04-06 23:00:00' WHERE id = 1");
    database.exec("UPDATE journal_entries SET created_at = '2026-04-07 10:30:00' WHERE id = 2");
    database.exec("UPDATE journal_entries SET created_at = '2026-04-08 01:00:00' WHERE id = 3");
  }
  bool crlf = false;
  const auto records = parse_csv(browser.get("/audit/working-paper/A16.csv").body, crlf);
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ("Outside the office week", records[4][4]);
  EXPECT_EQ("1", records[5][4]);
  EXPECT_TRUE(contains(records[2][2], "1 entries were entered outside the office week")) << records[2][2];
}

}  // namespace
}  // namespace quorva::testing
