// What people type into forms, over real HTTP: amounts are read only as money is written (commas
// between groups of three, no exponents) on the transaction form and the statement balance, and
// form text that is not UTF-8, or holds a NUL, is refused before anything is written.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "server_process.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TypedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    browser = std::make_unique<Browser>(server->port());
  }

  // Posts the form and returns the flash the next page shows.
  PageFlash act(const std::string& target, const Fields& fields) {
    const Page answer = browser->post(target, fields);
    EXPECT_EQ(303, answer.status) << target << "\n" << answer.body.substr(0, 400);
    return flash_on(browser->follow(answer));
  }

  std::string stored(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(books, sql);
    return query.executeStep() ? query.getColumn(0).getString() : "(nothing)";
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Browser> browser;
};

// A typed amount and how it reads: the amount to the cent, or "none" when it is no amount.
struct Reading {
  std::string typed;
  std::string amount;
};

const std::vector<Reading> readings = {
    {"1,250.00", "1250.00"}, {"1250", "1250.00"},         {"$1,250.5", "1250.50"},
    {" 12.50 ", "12.50"},    {"1,000,000", "1000000.00"}, {"-3.10", "-3.10"},
    {"-$3.10", "-3.10"},     {"12,50", "none"},           {"1e5", "none"},
    {"1,2345", "none"},      {"1.2.3", "none"},           {"", "none"},
    {"abc", "none"},         {"$1,00", "none"},           {"1E-2", "none"},
};

}  // namespace

TEST_F(TypedInput, TheTransactionFormReadsAmountsAsMoneyIsWritten) {
  int recorded = 0;
  for (const Reading& reading : readings) {
    const bool positive = reading.amount != "none" && reading.amount.front() != '-';
    const PageFlash flash = act("/transactions", {{"type", "expense"},
                                                  {"date", "2026-04-02"},
                                                  {"amount", reading.typed},
                                                  {"description", "Typed " + reading.typed}});
    if (!positive) {
      EXPECT_EQ("error", flash.level) << reading.typed;
      EXPECT_EQ("Enter an amount greater than zero.", flash.message) << reading.typed;
      continue;
    }
    ++recorded;
    EXPECT_EQ("Transaction recorded.", flash.message) << reading.typed;
    EXPECT_EQ(reading.amount, stored("SELECT printf('%.2f', credit) FROM journal_lines WHERE account_code = '1-1000' "
                                     "ORDER BY id DESC LIMIT 1"))
        << reading.typed;
  }
  EXPECT_EQ(std::to_string(recorded), stored("SELECT COUNT(*) FROM journal_entries"));
}

TEST_F(TypedInput, TheStatementBalanceReadsAmountsAsMoneyIsWritten) {
  act("/bank/reconcile", {{"statement_balance", "77"}});
  for (const Reading& reading : readings) {
    const PageFlash flash = act("/bank/reconcile", {{"statement_balance", reading.typed}});
    if (reading.amount == "none") {
      EXPECT_EQ("error", flash.level) << reading.typed;
      EXPECT_EQ("Enter the balance from your statement as a number.", flash.message) << reading.typed;
      EXPECT_EQ("77.00", stored("SELECT value FROM app_settings WHERE key = 'bank_statement_balance'"))
          << reading.typed;
      continue;
    }
    EXPECT_NE("error", flash.level) << reading.typed << ": " << flash.message;
    EXPECT_EQ(reading.amount, stored("SELECT value FROM app_settings WHERE key = 'bank_statement_balance'"))
        << reading.typed;
    act("/bank/reconcile", {{"statement_balance", "77"}});
  }
}

TEST_F(TypedInput, TextThatIsNotUtf8IsRefusedOnEveryFieldOfTheTransactionForm) {
  const Fields form = {
      {"type", "expense"}, {"date", "2026-04-02"},      {"amount", "12.50"},          {"description", "Paper"},
      {"contact_id", ""},  {"debit_account", "6-9000"}, {"credit_account", "1-1000"}, {"gst_treatment", "inclusive"},
      {"tax_code", "GST"}, {"reference", "R1"}};
  const std::vector<std::pair<std::string, std::string>> bad_texts = {
      {"an invalid byte", "Caf\xFF"},
      {"an overlong slash", std::string("a\xC0\xAF") + "b"},
      {"an overlong three-byte slash", std::string("a\xE0\x80\xAF") + "b"},
      {"a lone surrogate", std::string("a\xED\xA0\x80") + "b"},
      {"a sequence cut short", "a\xE2\x82"},
      {"a NUL", std::string("a\0b", 3)},
  };
  for (std::size_t field = 0; field < form.size(); ++field) {
    for (const auto& [what, bad] : bad_texts) {
      Fields posted = form;
      posted[field].second += bad;
      const Page answer = browser->post("/transactions", posted);
      EXPECT_EQ(400, answer.status) << form[field].first << ", " << what;
      EXPECT_TRUE(contains(answer.body, "Quorva could not read the text in: " + form[field].first + "."))
          << form[field].first << ", " << what;
    }
  }
  // Sent as a multipart form too, and with a bad byte in a field's name.
  const std::string boundary = "----quorva-test-boundary-91c2";
  std::string body;
  for (const auto& [name, value] : form) {
    const std::string sent = name == "description" ? value + "\xED\xBF\xBF" : value;
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + sent + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  const Page multipart = browser->post_body("/transactions", body, "multipart/form-data; boundary=" + boundary);
  EXPECT_EQ(400, multipart.status);
  EXPECT_TRUE(contains(multipart.body, "Quorva could not read the text in: description.")) << multipart.body;
  Fields odd_name = form;
  odd_name.emplace_back("note\xFF", "x");
  const Page named = browser->post("/transactions", odd_name);
  EXPECT_EQ(400, named.status);
  EXPECT_TRUE(contains(named.body, "Quorva could not read the text in: a field.")) << named.body;
  EXPECT_EQ("0", stored("SELECT COUNT(*) FROM journal_entries"));

  // Text in any language is text: it is recorded as typed.
  Fields good = form;
  good[3].second = "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x98\x95 \xF0\x9F\x98\x80";
  EXPECT_EQ("Transaction recorded.", act("/transactions", good).message);
  EXPECT_EQ(good[3].second, stored("SELECT description FROM journal_entries"));
}

}  // namespace quorva::testing
