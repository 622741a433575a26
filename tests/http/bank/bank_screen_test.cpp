// The bank screen over real HTTP: coding lines with and without GST, matching them to invoices
// and bills, not business, restore and delete with their refusals, the statement check and its
// explanations, the suggestion route, escaping, and the refusals of hand-made forms.

#include <gtest/gtest.h>

#include <cstdio>

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/bank/bank_transaction.hpp"
#include "models/books/journal.hpp"
#include "models/sales/invoice.hpp"
#include "server_process.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the first element marked `data-explanation` on the page.
std::string explanation_of(const Page& page) {
  // The mark ends with ">", so it matches where this attribute is the last in its tag and the text
  // starts straight after it.
  const std::string mark = "data-explanation>";
  std::size_t at = page.body.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  // Stops at the next tag, so the explanation has to be plain text inside its element. It is
  // returned as the page escapes it.
  return page.body.substr(at, page.body.find('<', at) - at);
}

// Expected and stored amounts both go through this conversion before they are compared, so figures
// such as 8.70 are compared as decimals and not as binary fractions.
Decimal dec(double amount) { return money::to_decimal(amount); }

// One expected journal line.
struct Expected {
  // The fields are in the order of the braces in the tables below: account, debit, credit, tax
  // code, tax amount.
  std::string account;
  double debit;
  double credit;
  std::string tax_code;
  double tax_amount;
};

// Works on the books from two sides: the server process changes them over HTTP, while the
// fixture's own pool opens the same database to prepare data and read back results. Anything
// prepared must be committed before a request can see it.
class BankScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    // Opened once the server reports ready, on the database file the server keeps in its books
    // directory.
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    set("gst_registered", "true");
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  std::string setting(std::string_view key) {
    db::UnitOfWork unit(*pool);
    return settings::get(unit, key);
  }

  // A bank line as the importer stores it.
  long long add_line(const std::string& date, double amount, const std::string& description,
                     const std::string& reference = "") {
    db::UnitOfWork unit(*pool);
    models::BankTransaction line;
    line.date = date;
    line.amount = amount;
    line.description = description;
    line.reference = reference;
    line.bank_account = "Cheque";
    // The insert leaves committing to the caller. Without the commit below, the server's own
    // connection would not see the line.
    const long long id = models::insert_bank_transaction(unit, line);
    unit.commit();
    return id;
  }

  // Reads the line anew on every call, so call it again after an action; an earlier copy does not
  // change. An id that is not there throws from `value`, which fails the test; `line_exists` is
  // the one to ask after a delete.
  models::BankTransaction line(long long id) {
    db::UnitOfWork unit(*pool);
    return models::load_bank_transaction(unit, id).value();
  }

  bool line_exists(long long id) {
    db::UnitOfWork unit(*pool);
    return models::load_bank_transaction(unit, id).has_value();
  }

  models::JournalEntry entry(long long id) {
    db::UnitOfWork unit(*pool);
    return models::load_entry(unit, id).value();
  }

  // Runs SQL that gives a single number over its own read-only connection, so it sees what has
  // been committed, by the server or by the fixture.
  long long count(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  // The default type suits tests that do not care whether the contact buys or sells.
  long long add_contact(const std::string& name, const std::string& type = "BOTH") {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = name;
    form.type = type;
    return contacts::create_contact(unit, form).id;
  }

  // A document of one line at `price` (no GST: the books are made unregistered for it), posted
  // unless asked otherwise.
  models::Invoice add_document(models::DocumentKind kind, long long contact, const std::string& price,
                               bool post = true) {
    // GST registration is switched off while the document is made and put back afterwards, so "80"
    // gives exactly 80 owing and the tests can work with round balances.
    const std::string registered = setting("gst_registered");
    set("gst_registered", "false");
    // Opened after the setting is written and closed before it is restored, because `set` opens a
    // unit of work of its own.
    db::UnitOfWork unit(*pool);
    invoices::NewDocument document;
    document.kind = kind;
    document.contact_id = contact;
    document.date = *clock::parse_iso_date("2026-03-01");
    // A due date this far off puts the document behind the others in order of due date and keeps
    // it from falling overdue.
    document.due_date = *clock::parse_iso_date("2099-12-31");
    // A bill is posted to an expense account, an invoice to an income account.
    document.lines = {{"Work", "1", price, kind == models::DocumentKind::BILL ? "6-9000" : "4-1000", "GST"}};
    document.post_now = post;
    models::Invoice made = invoices::create_invoice(unit, document);
    unit.close();
    set("gst_registered", registered);
    return made;
  }

  models::Invoice document(long long id) {
    db::UnitOfWork unit(*pool);
    return models::load_invoice(unit, id).value();
  }

  // Posts straight to the ledger: the bank balance the statement is checked against.
  void post_to_bank(const std::string& date, const std::string& amount) {
    db::UnitOfWork unit(*pool);
    const Decimal value = money::to_decimal(amount);
    ledger::LineInput bank{.account_code = "1-1000"};
    ledger::LineInput other{.account_code = "3-1000"};
    // Money in debits the bank, 1-1000, and credits 3-1000; a negative amount swaps the sides and
    // uses its absolute value, so neither side is given a negative figure.
    if (value.sign() > 0) {
      bank.debit = value;
      other.credit = value;
    } else {
      bank.credit = value.abs();
      other.debit = value.abs();
    }
    ledger::post_entry(unit, *clock::parse_iso_date(date), "Capital", "", models::EntryType::MANUAL, {bank, other});
  }

  // POSTs a bank action and returns the flash it leads to, checking where it lands.
  PageFlash act(const std::string& path, const Fields& fields = {}, const std::string& lands_on = "/bank") {
    // Posts without following, so that the redirect's status and target can be checked first.
    // `follow` then loads that page, and the flash is read from it as a user would see it, with
    // HTML escapes in place.
    Page answer = browser->post(path, fields);
    EXPECT_EQ(303, answer.status) << path << "\n" << answer.body;
    EXPECT_EQ(lands_on, answer.header("Location")) << path;
    return flash_on(browser->follow(answer));
  }

  PageFlash code(long long id, const Fields& fields) { return act("/bank/" + std::to_string(id) + "/code", fields); }

  PageFlash match(long long id, const std::string& invoice_id) {
    return act("/bank/" + std::to_string(id) + "/match", {{"invoice_id", invoice_id}});
  }

  void expect_lines(const models::JournalEntry& posted, const std::vector<Expected>& expected, const std::string& why) {
    // Fatal, so the loop does not index past the shorter list. It ends this helper alone; the test
    // that called it carries on. The comparison is by position, so the order of the posted lines
    // matters too.
    ASSERT_EQ(expected.size(), posted.lines.size()) << why;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const models::JournalLine& got = posted.lines[i];
      EXPECT_EQ(expected[i].account, got.account_code) << why << " line " << i;
      EXPECT_EQ(dec(expected[i].debit), dec(got.debit)) << why << " line " << i;
      EXPECT_EQ(dec(expected[i].credit), dec(got.credit)) << why << " line " << i;
      EXPECT_EQ(expected[i].tax_code, got.tax_code) << why << " line " << i;
      EXPECT_EQ(dec(expected[i].tax_amount), dec(got.tax_amount)) << why << " line " << i;
    }
  }

  // The markup of one listed line on a bank page, or empty (a failure) when it is not there.
  static std::string row_of(const std::string& page, long long id) {
    // The slice starts at the attribute itself, so anything earlier in the same opening tag, and
    // the tag's name, is left out. It ends at the first closing list item, which means a line's
    // markup cannot contain a nested list.
    const std::size_t at = page.find("data-bank-line=\"" + std::to_string(id) + "\"");
    EXPECT_NE(std::string::npos, at) << id;
    if (at == std::string::npos) return std::string();
    return page.substr(at, page.find("</li>", at) - at);
  }

  // The numbers of the documents the picker's search finds for `query` (kind=...&q=...).
  std::vector<std::string> found_documents(const std::string& query) {
    // `query` is put into the address as it stands, so callers encode special characters
    // themselves, such as %25 for a percent sign.
    const Page result = browser->get("/bank/documents?" + query);
    EXPECT_EQ(200, result.status);
    std::vector<std::string> numbers;
    const nlohmann::json body = nlohmann::json::parse(result.body);  // outlives the loop
    for (const auto& document : body["documents"]) {
      numbers.push_back(document["number"].get<std::string>());
    }
    return numbers;
  }

  // Must be called first in a test: `act`, `code`, `match` and `found_documents` all use the
  // browser without checking that there is one.
  void SetUpBrowser() { browser = std::make_unique<Browser>(server->port()); }

  // Destruction runs from the bottom up, so the browser and the pool are gone before the server
  // stops, and the server before the directory with the books.
  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
};

}  // namespace

TEST_F(BankScreen, CodingSplitsGstOnlyWhereItApplies) {
  SetUpBrowser();
  {
    // The block ends this unit of work before the loop below opens others through `set` and
    // `add_line`.
    db::UnitOfWork unit(*pool);
    accounts::AccountForm exports;
    exports.code = "4-1500";
    exports.name = "Export sales";
    exports.type = "REVENUE";
    exports.gst_code = "ZERO";
    accounts::create_account(unit, exports);
    // An equity account that says GST still never carries it.
    accounts::AccountForm capital;
    capital.name = "Owner's Capital";
    capital.gst_code = "GST";
    accounts::update_account(unit, "3-1000", capital);
  }
  struct Case {
    std::string why;
    bool registered;
    double amount;
    std::string account;
    // Left out of the request when empty, which is different from sending an empty value: the
    // account's own code then applies, as the sale to 4-1000 shows.
    std::string tax_code;  // "" sends no tax_code field
    std::vector<Expected> lines;
    // Where GST was asked for and the account's own GST code kept it out, the sentence after
    // "Coded and added to your books." saying why (as the page escapes it), with the level warning.
    std::string no_gst;
  };
  // Where GST applies, the bank amount includes it: 115.00 becomes 100.00 net and 15.00 GST. The
  // net is rounded and the GST is what remains: 10.00 / 1.15 = 8.6957, so 8.70 and 1.30, and the
  // entry still balances. Money out lists the expense first and the bank last; money in lists the
  // bank first. Without GST there are two lines for the full amount.
  const std::vector<Case> cases = {
      {"expense with GST",
       true,
       -115.00,
       "6-3100",
       "GST",
       {{"6-3100", 100, 0, "GST", 0}, {"2-2100", 15, 0, "GST", 15}, {"1-1000", 0, 115, "GST", 0}},
       ""},
      {"sale with GST, tax code by default",
       true,
       115.00,
       "4-1000",
       "",
       {{"1-1000", 115, 0, "GST", 15}, {"4-1000", 0, 100, "GST", 0}, {"2-2000", 0, 15, "GST", 15}},
       ""},
      {"rounding: net half up",
       true,
       -10.00,
       "6-9000",
       "GST",
       {{"6-9000", 8.70, 0, "GST", 0}, {"2-2100", 1.30, 0, "GST", 1.30}, {"1-1000", 0, 10, "GST", 0}},
       ""},
      {"exempt account: two lines",
       true,
       -25.00,
       "6-8000",
       "GST",
       {{"6-8000", 25, 0, "EXEMPT", 0}, {"1-1000", 0, 25, "EXEMPT", 0}},
       "No GST was split out: 6-8000 Bank Fees &amp; Interest is exempt from GST."},
      {"rent, GST chosen: exempt account",
       true,
       -1150.00,
       "6-2000",
       "GST",
       {{"6-2000", 1150, 0, "EXEMPT", 0}, {"1-1000", 0, 1150, "EXEMPT", 0}},
       "No GST was split out: 6-2000 Rent is exempt from GST."},
      {"rent, exempt chosen: no warning",
       true,
       -1150.00,
       "6-2000",
       "EXEMPT",
       {{"6-2000", 1150, 0, "EXEMPT", 0}, {"1-1000", 0, 1150, "EXEMPT", 0}},
       ""},
      // Equity and settlement accounts never carry GST: nothing unexpected to report.
      {"equity account: no GST",
       true,
       500.00,
       "3-1000",
       "GST",
       {{"1-1000", 500, 0, "EXEMPT", 0}, {"3-1000", 0, 500, "EXEMPT", 0}},
       ""},
      {"paying GST to Inland Revenue: settlement account",
       true,
       -115.00,
       "2-2000",
       "GST",
       {{"2-2000", 115, 0, "EXEMPT", 0}, {"1-1000", 0, 115, "EXEMPT", 0}},
       ""},
      {"not registered: no GST anywhere",
       false,
       -115.00,
       "6-3100",
       "GST",
       {{"6-3100", 115, 0, "EXEMPT", 0}, {"1-1000", 0, 115, "EXEMPT", 0}},
       ""},
      {"zero-rated by the form",
       true,
       230.00,
       "4-1000",
       "ZERO",
       {{"1-1000", 230, 0, "ZERO", 0}, {"4-1000", 0, 230, "ZERO", 0}},
       ""},
      {"zero-rated by the account",
       true,
       230.00,
       "4-1500",
       "GST",
       {{"1-1000", 230, 0, "ZERO", 0}, {"4-1500", 0, 230, "ZERO", 0}},
       "No GST was split out: 4-1500 Export sales is zero-rated, so the line goes in your GST return at 0%."},
      {"zero-rated, not registered",
       false,
       230.00,
       "4-1500",
       "ZERO",
       {{"1-1000", 230, 0, "EXEMPT", 0}, {"4-1500", 0, 230, "EXEMPT", 0}},
       ""},
      {"the form says exempt",
       true,
       -115.00,
       "6-3100",
       "exempt",
       {{"6-3100", 115, 0, "EXEMPT", 0}, {"1-1000", 0, 115, "EXEMPT", 0}},
       ""},
      {"the account as the page offers it: code and name",
       true,
       -115.00,
       "6-3100 Software & Subscriptions",
       "GST",
       {{"6-3100", 100, 0, "GST", 0}, {"2-2100", 15, 0, "GST", 15}, {"1-1000", 0, 115, "GST", 0}},
       ""},
  };
  for (const Case& item : cases) {
    set("gst_registered", item.registered ? "true" : "false");
    // The case's name is also the bank line's description, so the check on the entry's description
    // below shows that the bank's words are carried into the ledger.
    const long long id = add_line("2026-04-02", item.amount, item.why, "REF-9");
    // The form says exclusive, yet the expected figures take the GST out of the bank amount and do
    // not add it on top: the bank has moved exactly 115.00 and the entry must match it.
    Fields fields = {{"account_code", item.account}, {"gst_treatment", "exclusive"}};
    if (!item.tax_code.empty()) fields.push_back({"tax_code", item.tax_code});
    const PageFlash flash = code(id, fields);
    EXPECT_EQ(item.no_gst.empty() ? "Coded and added to your books." : "Coded and added to your books. " + item.no_gst,
              flash.message)
        << item.why;
    // The coding goes through either way; the warning level just draws attention to GST that was
    // asked for and not split out.
    EXPECT_EQ(item.no_gst.empty() ? "success" : "warning", flash.level) << item.why;
    const models::BankTransaction coded = line(id);
    // Fatal, because the entry's id is read from the optional a few lines down.
    ASSERT_TRUE(coded.journal_entry_id.has_value()) << item.why;
    EXPECT_TRUE(coded.is_reconciled) << item.why;
    const models::JournalEntry posted = entry(*coded.journal_entry_id);
    EXPECT_EQ(models::EntryType::BANK, posted.entry_type) << item.why;
    // The entry takes the bank line's date, not the day it was coded.
    EXPECT_EQ("2026-04-02", clock::format_iso(posted.date)) << item.why;
    EXPECT_EQ(item.why, posted.description) << item.why;
    EXPECT_EQ("REF-9", posted.reference) << item.why;
    expect_lines(posted, item.lines, item.why);
  }
}

// 230.00 with GST gives three lines: the expense, the GST and the bank, at positions 0, 1 and 2
// below. The label replaces the bank's words on all of them.
TEST_F(BankScreen, CodingCarriesTheContactAndTheLabel) {
  SetUpBrowser();
  const long long supplier = add_contact("Design Tools Ltd", "SUPPLIER");
  const long long id = add_line("2026-05-06", -230.00, "ADOBE *CREATIVE CLOUD");
  // The label is sent with spaces around it; the checks below expect them trimmed.
  EXPECT_EQ("Coded and added to your books.", code(id, {{"account_code", "6-3100"},
                                                        {"tax_code", "GST"},
                                                        {"contact_id", std::to_string(supplier)},
                                                        {"description", "  Annual design software  "}})
                                                  .message);
  const models::JournalEntry posted = entry(*line(id).journal_entry_id);
  EXPECT_EQ("Annual design software", posted.description);
  ASSERT_EQ(3u, posted.lines.size());
  // The contact belongs to the expense line. The GST line has none, and its description gets "GST
  // on " in front of the label.
  EXPECT_EQ(supplier, posted.lines[0].contact_id.value_or(0));
  EXPECT_EQ("Annual design software", posted.lines[0].description);
  EXPECT_EQ("GST on Annual design software", posted.lines[1].description);
  EXPECT_FALSE(posted.lines[1].contact_id.has_value());
  EXPECT_EQ("Annual design software", posted.lines[2].description);

  // Without a label the bank line's own words are used.
  const long long plain = add_line("2026-05-07", -46.00, "BP CONNECT AUCKLAND");
  code(plain, {{"account_code", "6-6000"}});
  EXPECT_EQ("BP CONNECT AUCKLAND", entry(*line(plain).journal_entry_id).description);
}

TEST_F(BankScreen, CodingRefusalsChangeNothing) {
  SetUpBrowser();
  const long long contact = add_contact("Aroha Ngata");
  // Exactly the amount of the line called "Paid invoice", so the match in the preparation settles
  // it in full.
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, contact, "80");
  const long long ignored = add_line("2026-04-01", -10.00, "Personal");
  const long long coded = add_line("2026-04-01", -20.00, "Coded already");
  const long long matched = add_line("2026-04-01", 80.00, "Paid invoice");
  const long long free = add_line("2026-04-01", -30.00, "Free line");
  const long long zero = add_line("2026-04-01", 0.00, "Nothing moved");
  // These three actions put the lines into their states through the screen itself, so the refusals
  // are tested against states a user can reach.
  act("/bank/" + std::to_string(ignored) + "/ignore");
  code(coded, {{"account_code", "6-9000"}});
  match(matched, std::to_string(invoice.id));

  struct Case {
    long long id;
    Fields fields;
    std::string message;
  };
  // The free line is used in several cases and has to stay uncoded through all of them: one coding
  // that slipped through would change the message of the next case. The contact may be an unknown
  // id, a word or a negative number and gets the same answer.
  const std::vector<Case> cases = {
      // Not business is reported before a bad account.
      {ignored, {{"account_code", "9-9999"}}, "That line has been marked as not business. Restore it first."},
      {coded, {{"account_code", "6-9000"}}, "That bank line is already coded."},
      {matched, {{"account_code", "4-1000"}}, "That bank line is already coded."},
      {free, {{"account_code", "9-9999"}}, "Choose an account for that line."},
      {free, {}, "Choose an account for that line."},
      {zero, {{"account_code", "6-9000"}}, "That bank line has no amount to code."},
      {free, {{"account_code", "6-9000"}, {"contact_id", "4242"}}, "Choose a contact that exists."},
      {free, {{"account_code", "6-9000"}, {"contact_id", "Aroha"}}, "Choose a contact that exists."},
      {free, {{"account_code", "6-9000"}, {"contact_id", "-1"}}, "Choose a contact that exists."},
  };
  // Counted after the preparation, which has already posted entries for the invoice, the coded
  // line and the payment.
  const long long entries = count("SELECT COUNT(*) FROM journal_entries");
  for (const Case& item : cases) {
    const PageFlash flash = code(item.id, item.fields);
    EXPECT_EQ(item.message, flash.message) << item.id;
    EXPECT_EQ("error", flash.level) << item.id;
  }
  EXPECT_EQ(entries, count("SELECT COUNT(*) FROM journal_entries"));
  EXPECT_FALSE(line(free).journal_entry_id.has_value());

  // A line that does not exist is the 404 page, for every action.
  for (const std::string action : {"code", "match", "ignore", "restore", "delete"}) {
    // Sends the fields for coding and for matching to every action, so the unknown line is the one
    // thing wrong with the request.
    Page missing = browser->post("/bank/987654/" + action, {{"account_code", "6-9000"}, {"invoice_id", "1"}});
    EXPECT_EQ(404, missing.status) << action;
    EXPECT_TRUE(contains(missing.body, "That bank line does not exist")) << action;
  }
}

// Follows an invoice of 80 through a refused 90, a part payment of 50, a refused 30.01 and a final
// 30, then a bill paid by money out, and last the refusals. The documents and their balances carry
// over from step to step.
TEST_F(BankScreen, MatchingRecordsPartAndFullPaymentsInTheRightDirection) {
  SetUpBrowser();
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const long long supplier = add_contact("Office Supplies Co", "SUPPLIER");
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, customer, "80");
  const models::Invoice bill = add_document(models::DocumentKind::BILL, supplier, "1234.50");
  const models::Invoice draft = add_document(models::DocumentKind::INVOICE, customer, "10", /*post=*/false);

  // More than is owing is refused with both amounts; nothing is recorded.
  const long long ninety = add_line("2026-04-03", 90.00, "AROHA NGATA");
  PageFlash flash = match(ninety, std::to_string(invoice.id));
  EXPECT_EQ("The bank line is $90.00 but only $80.00 is outstanding on " + invoice.invoice_number + ".", flash.message);
  EXPECT_EQ("error", flash.level);
  // A refusal must leave both sides alone: nothing paid on the invoice and no link on the bank
  // line.
  EXPECT_EQ(0.0, document(invoice.id).amount_paid);
  EXPECT_FALSE(line(ninety).matched_invoice_id.has_value());

  // 50 of 80: a part payment dated with the bank line, 30 still owing, the invoice still open.
  const long long fifty = add_line("2026-04-04", 50.00, "AROHA NGATA PART");
  EXPECT_EQ("Matched to " + invoice.invoice_number + ".", match(fifty, std::to_string(invoice.id)).message);
  models::Invoice after = document(invoice.id);
  EXPECT_EQ(dec(50), dec(after.amount_paid));
  EXPECT_EQ(dec(30), invoices::balance_due(after));
  EXPECT_EQ(models::InvoiceStatus::SENT, after.status);
  // Fatal, as the payment's entry is loaded through this optional next.
  ASSERT_TRUE(after.payment_entry_id.has_value());
  const models::JournalEntry payment = entry(*after.payment_entry_id);
  EXPECT_EQ(models::EntryType::PAYMENT, payment.entry_type);
  EXPECT_EQ("2026-04-04", clock::format_iso(payment.date));
  // Money in debits the bank and credits 1-1100, which held what the customer owed. No income or
  // GST account is touched, since the sale was posted with the invoice.
  expect_lines(payment, {{"1-1000", 50, 0, "GST", 0}, {"1-1100", 0, 50, "GST", 0}}, "invoice payment");
  models::BankTransaction matched = line(fifty);
  EXPECT_EQ(invoice.id, matched.matched_invoice_id.value_or(0));
  EXPECT_TRUE(matched.is_reconciled);
  // A matched line points to the invoice and has no journal entry of its own; the payment's entry
  // hangs on the invoice. Code that asks whether a line is in the ledger has to look at both
  // fields.
  EXPECT_FALSE(matched.journal_entry_id.has_value());

  // A cent more than the 30 still owing is refused with the bank's own message.
  const long long cent_over = add_line("2026-04-08", 30.01, "AROHA NGATA REST");
  EXPECT_EQ("The bank line is $30.01 but only $30.00 is outstanding on " + invoice.invoice_number + ".",
            match(cent_over, std::to_string(invoice.id)).message);
  EXPECT_EQ(dec(50), dec(document(invoice.id).amount_paid));
  EXPECT_FALSE(line(cent_over).matched_invoice_id.has_value());

  // The remaining 30 pays it.
  const long long thirty = add_line("2026-04-09", 30.00, "AROHA NGATA REST");
  EXPECT_EQ("Matched to " + invoice.invoice_number + ".", match(thirty, std::to_string(invoice.id)).message);
  after = document(invoice.id);
  EXPECT_EQ(models::InvoiceStatus::PAID, after.status);
  // The invoice counts as paid on the bank line's date, not on the day of matching.
  EXPECT_EQ("2026-04-09", clock::format_iso(after.paid_date.value()));

  // A bill is paid by money out; amounts are written with thousands separators.
  const long long big = add_line("2026-04-05", -1500.50, "OFFICE SUPPLIES");
  // The line is -1500.50, but the message gives the size of the amount without its sign.
  EXPECT_EQ("The bank line is $1,500.50 but only $1,234.50 is outstanding on " + bill.invoice_number + ".",
            match(big, std::to_string(bill.id)).message);
  const long long exact = add_line("2026-04-05", -1234.50, "OFFICE SUPPLIES");
  EXPECT_EQ("Matched to " + bill.invoice_number + ".", match(exact, std::to_string(bill.id)).message);
  EXPECT_EQ(models::InvoiceStatus::PAID, document(bill.id).status);
  // The mirror image of the invoice: 2-1000, where the bill was owed, is debited and the bank
  // credited.
  expect_lines(entry(*document(bill.id).payment_entry_id),
               {{"2-1000", 1234.50, 0, "GST", 0}, {"1-1000", 0, 1234.50, "GST", 0}}, "bill payment");

  // Refusals, in order.
  const long long another_bill = add_document(models::DocumentKind::BILL, supplier, "40").id;
  const long long another_invoice = add_document(models::DocumentKind::INVOICE, customer, "40").id;
  // Both open documents and these lines are for 40, so with the wrong pair the direction is the
  // one reason to refuse.
  const long long money_in = add_line("2026-04-06", 40.00, "REFUND?");
  const long long money_out = add_line("2026-04-06", -40.00, "PAID?");
  const long long ignored = add_line("2026-04-06", 40.00, "Personal");
  act("/bank/" + std::to_string(ignored) + "/ignore");
  struct Case {
    long long line;
    std::string invoice_id;
    std::string message;
  };
  // The state of the bank line is reported first, then whether the document exists, is posted and
  // runs in the right direction. Text that is not a whole number is refused with a request to
  // choose a document.
  const std::vector<Case> cases = {
      {fifty, std::to_string(another_invoice), "That bank line is already coded."},
      {ignored, std::to_string(another_invoice), "That line has been marked as not business. Restore it first."},
      {money_in, "987654", "That invoice no longer exists."},
      {money_in, std::to_string(draft.id), "Post the invoice to the ledger before matching a payment."},
      {money_in, std::to_string(another_bill), "That bank line is the wrong direction for this document."},
      {money_out, std::to_string(another_invoice), "That bank line is the wrong direction for this document."},
      {money_in, "abc", "Choose the invoice or bill this line pays."},
      {money_in, "1.5", "Choose the invoice or bill this line pays."},
      {money_in, "", "Choose the invoice or bill this line pays."},
  };
  // Taken after all the documents and payments above, so any difference at the end comes from a
  // request that should have been refused.
  const long long entries = count("SELECT COUNT(*) FROM journal_entries");
  for (const Case& item : cases) {
    flash = match(item.line, item.invoice_id);
    EXPECT_EQ(item.message, flash.message) << item.invoice_id;
    EXPECT_EQ("error", flash.level) << item.invoice_id;
  }
  EXPECT_EQ(entries, count("SELECT COUNT(*) FROM journal_entries"));
  EXPECT_EQ(0.0, document(another_bill).amount_paid);
  EXPECT_EQ(0.0, document(another_invoice).amount_paid);
}

TEST_F(BankScreen, LinesInTheLedgerAreNeverIgnoredOrDeleted) {
  SetUpBrowser();
  const long long customer = add_contact("Aroha Ngata");
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, customer, "80");
  const long long coded = add_line("2026-04-01", -20.00, "Coded");
  const long long matched = add_line("2026-04-01", 80.00, "Matched");
  code(coded, {{"account_code", "6-9000"}});
  match(matched, std::to_string(invoice.id));

  // One line is in the ledger through its own entry, the other through an invoice; both must be
  // protected in the same way.
  for (long long id : {coded, matched}) {
    const std::string base = "/bank/" + std::to_string(id);
    PageFlash flash = act(base + "/ignore");
    EXPECT_EQ("That line is already in the ledger - void the transaction instead.", flash.message);
    EXPECT_EQ("error", flash.level);
    flash = act(base + "/delete");
    EXPECT_EQ("That line is in the ledger - void the transaction instead.", flash.message);
    EXPECT_EQ("error", flash.level);
    ASSERT_TRUE(line_exists(id));
    EXPECT_FALSE(line(id).is_ignored);
    // Restoring a line in the ledger leaves it in the ledger and reconciled.
    EXPECT_EQ("Bank line restored to the list to code.", act(base + "/restore", {}, "/bank?show=uncoded").message);
    // `is_coded` holds for the matched line too, although that line has no journal entry of its
    // own.
    EXPECT_TRUE(line(id).is_coded());
    EXPECT_TRUE(line(id).is_reconciled);
  }

  // A line to code: not business, back, and deleted.
  const long long personal = add_line("2026-04-02", -60.00, "Personal groceries");
  const std::string base = "/bank/" + std::to_string(personal);
  PageFlash flash = act(base + "/ignore");
  EXPECT_EQ("Marked as not business. It stays out of your reports.", flash.message);
  EXPECT_EQ("success", flash.level);
  // Marking a line as not business also sets it reconciled, so it no longer waits for attention;
  // restoring clears both flags, unlike the restore of a ledger line above.
  EXPECT_TRUE(line(personal).is_ignored);
  EXPECT_TRUE(line(personal).is_reconciled);
  EXPECT_TRUE(contains(browser->get("/bank?show=ignored").body, "Personal groceries"));
  EXPECT_FALSE(contains(browser->get("/bank?show=uncoded").body, "Personal groceries"));
  // The view called all leaves out lines that are not business; they are listed under their own
  // view.
  EXPECT_FALSE(contains(browser->get("/bank?show=all").body, "Personal groceries"));

  EXPECT_EQ("Bank line restored to the list to code.", act(base + "/restore", {}, "/bank?show=uncoded").message);
  EXPECT_FALSE(line(personal).is_ignored);
  EXPECT_FALSE(line(personal).is_reconciled);
  EXPECT_TRUE(contains(browser->get("/bank?show=uncoded").body, "Personal groceries"));

  // Marked again before the delete, which shows that a line that is not business can be removed
  // without restoring it first.
  act(base + "/ignore");
  EXPECT_EQ("Bank line removed.", act(base + "/delete").message);
  EXPECT_FALSE(line_exists(personal));
}

// Duplicates are found by comparing with the lines in the books. If a coded line could be deleted,
// the next import would bring it back as new and the same payment could be coded twice.
TEST_F(BankScreen, AStatementImportedAgainDoesNotBringBackACodedLine) {
  SetUpBrowser();
  const std::string statement =
      "Date,Amount,Description,Reference\n"
      "24/07/2026,-45.90,Office supplies - Warehouse Stationery,\n"
      "25/07/2026,-120.00,Internet - One NZ,\n";
  const std::string boundary = "----quorvabank";
  // Here the file comes before the account field, the reverse of the order used by the import
  // tests, so the server must accept the parts in either order.
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"statement.csv\"\r\n"
                           "Content-Type: text/csv\r\n\r\n" +
                           statement + "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"bank_account\"\r\n\r\nCheque\r\n--" + boundary +
                           "--\r\n";
  auto import = [&] {
    Page answer = browser->post_body("/bank/import", body, "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(303, answer.status) << answer.body;
    return flash_on(browser->follow(answer)).message;
  };
  EXPECT_EQ("Imported 2 bank transactions.", import());
  // The line with the lowest id is the first row of the statement, the office supplies.
  const long long first = count("SELECT MIN(id) FROM bank_transactions");
  code(first, {{"account_code", "6-3000"}});
  EXPECT_EQ("That line is in the ledger - void the transaction instead.",
            act("/bank/" + std::to_string(first) + "/delete").message);
  EXPECT_EQ("Imported 0 bank transactions. 2 were already in the books and were skipped.", import());
  EXPECT_EQ(2, count("SELECT COUNT(*) FROM bank_transactions"));
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'BANK'"));
}

TEST_F(BankScreen, TheStatementCheckExplainsEveryCase) {
  SetUpBrowser();
  // Gives the books two balances to check against: 1,000.00 on the statement date of the dated
  // cases, and 1,500.00 from March on.
  post_to_bank("2025-01-10", "1000.00");
  post_to_bank("2025-03-01", "500.00");  // after the statement date of the dated cases
  const std::string today = clock::format_iso(clock::today());

  // Nothing entered yet.
  EXPECT_EQ("Enter the balance from your last bank statement to check these books against it.",
            explanation_of(browser->get("/bank")));

  struct Case {
    std::string why;
    // These stay in the books for the cases that follow.
    std::vector<std::pair<std::string, double>> lines;  // lines to code added before the check
    Fields form;
    std::string level;
    std::string message;
    // When it is given, the bank page is loaded once more after the flash has been shown, so it
    // has to come from the saved balance and not from the message.
    std::string explanation;  // "" when the flash already says it
  };
  const std::string agree = "Reconciled - your books and your statement agree.";
  // The order matters, since uncoded lines pile up. -12.50 and -7.50 make the 20.00 that waits on
  // 1 February; -99.00 on 15 February is left out until the last case, which has no readable date
  // and so takes in everything: 1,500.00 - 1,381.00 = 119.00. In the third case -1234.567 is
  // rounded to -1,234.57, which is 2,234.57 below the 1,000.00 in the books.
  const std::vector<Case> cases = {
      {"agrees on the statement date; the later entry is not counted",
       {},
       {{"statement_balance", "1,000.00"}, {"statement_date", "2025-02-01"}},
       "success",
       agree,
       "Your books and your bank statement agree."},
      {"statement higher",
       {},
       {{"statement_balance", "$1,020"}, {"statement_date", "2025-02-01"}},
       "warning",
       "Saved. Your statement is $20.00 higher than your books: something that came in has not been recorded.",
       ""},
      {"statement lower, thousands written out",
       {},
       {{"statement_balance", "-1234.567"}, {"statement_date", "2025-02-01"}},
       "warning",
       "Saved. Your statement is $2,234.57 lower than your books: something that went out has not been recorded.",
       ""},
      {"agrees, but two lines wait",
       {{"2025-01-20", -12.50}, {"2025-01-25", -7.50}},
       {{"statement_balance", "1000"}, {"statement_date", "2025-02-01"}},
       "success",
       agree,
       "Your books and your statement agree right now, but 2 imported bank lines totalling $20.00 are still waiting "
       "to be coded. Code them, then check again."},
      {"lines after the statement date do not wait for it",
       {{"2025-02-15", -99.00}},
       {{"statement_balance", "980"}, {"statement_date", "2025-02-01"}},
       "warning",
       "Saved. Your statement is $20.00 lower than your books: something that went out has not been recorded. 2 "
       "imported bank lines totalling $20.00 are still waiting to be coded, and those are not in the ledger yet.",
       ""},
      {"no date: today, every entry and every line",
       {},
       {{"statement_balance", "1381"}, {"statement_date", "not a date"}},
       "warning",
       "Saved. Your statement is $119.00 lower than your books: something that went out has not been recorded. 3 "
       "imported bank lines totalling $119.00 are still waiting to be coded, and those are not in the ledger yet.",
       ""},
  };
  for (const Case& item : cases) {
    // Added before the balance is sent, because the answer counts the lines still waiting at that
    // moment.
    for (const auto& [date, amount] : item.lines) add_line(date, amount, "Waiting " + date);
    const PageFlash flash = act("/bank/reconcile", item.form);
    EXPECT_EQ(item.level, flash.level) << item.why;
    EXPECT_EQ(item.message, flash.message) << item.why;
    if (!item.explanation.empty()) {
      EXPECT_EQ(item.explanation, explanation_of(browser->get("/bank"))) << item.why;
    }
  }
  // The balance is stored with two decimals whatever was typed, and a date that could not be read
  // is stored as today.
  EXPECT_EQ("1381.00", setting("bank_statement_balance"));
  EXPECT_EQ(today, setting("bank_statement_date"));

  // One line: singular words. The amount is the size of the sum, without its sign.
  act("/bank/reconcile", {{"statement_balance", "1500"}, {"statement_date", "2025-01-22"}});
  // On 22 January the books hold 1,000.00, so 1,500.00 is 500.00 higher. Of the waiting lines only
  // the one of 20 January, -12.50, is dated early enough to count.
  EXPECT_EQ(
      "Your statement is $500.00 higher than your books: something that came in has not been recorded. 1 "
      "imported bank line totalling $12.50 is still waiting to be coded, and those are not in the ledger yet.",
      explanation_of(browser->get("/bank")));

  // Unreadable balances are refused and keep what was saved.
  for (const std::string typed : {"", "abc", "12,34.5.6", "1e999"}) {
    // No date is sent with these. Had a refused balance still been processed, the saved date would
    // have changed as well, which the checks after the loop would show.
    const PageFlash flash = act("/bank/reconcile", {{"statement_balance", typed}});
    EXPECT_EQ("Enter the balance from your statement as a number.", flash.message) << typed;
    EXPECT_EQ("error", flash.level) << typed;
  }
  EXPECT_EQ("1500.00", setting("bank_statement_balance"));
  EXPECT_EQ("2025-01-22", setting("bank_statement_date"));

  const PageFlash cleared = act("/bank/reconcile/clear");
  EXPECT_EQ("Statement balance cleared.", cleared.message);
  // Clearing leaves both settings as empty text, and the page goes back to asking for a balance.
  EXPECT_EQ("", setting("bank_statement_balance"));
  EXPECT_EQ("", setting("bank_statement_date"));
  EXPECT_EQ("Enter the balance from your last bank statement to check these books against it.",
            explanation_of(browser->get("/bank")));
}

TEST_F(BankScreen, ThePageListsLinesByStateWithSuggestionsInTheirOwnDirection) {
  SetUpBrowser();
  const long long customer = add_contact("Aroha Ngata");
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, customer, "80");
  // Two lines with the same description and opposite signs, so that nothing but the direction can
  // explain different suggestions.
  const long long interest_in = add_line("2026-04-01", 0.85, "INTEREST");
  const long long interest_out = add_line("2026-04-02", -4.20, "INTEREST");
  // The invoice's number is given as the line's reference, not in its description.
  const long long paid = add_line("2026-04-03", 80.00, "Payment from Aroha", invoice.invoice_number);
  const long long coded = add_line("2026-04-04", -20.00, "Coded line");
  const long long ignored = add_line("2026-04-05", -5.00, "Ignored line");
  code(coded, {{"account_code", "6-9000"}});
  act("/bank/" + std::to_string(ignored) + "/ignore");

  const std::string page = browser->get("/bank").body;
  // Binds the page and has the same name as the fixture's helper, hence the qualified call inside.
  auto row_of = [&](long long id) { return BankScreen::row_of(page, id); };
  // Money in is asked about income, money out about expenses.
  EXPECT_TRUE(contains(row_of(interest_in), "data-suggestion=\"4-3000\"")) << row_of(interest_in);
  EXPECT_TRUE(contains(row_of(interest_out), "data-suggestion=\"6-8000\"")) << row_of(interest_out);
  // The suggested account also sets the tax code chosen in the form: the bank fees account is
  // exempt.
  EXPECT_TRUE(contains(row_of(interest_out), "<option value=\"EXEMPT\" selected>"));
  // The invoice this line names and pays in full is what the line is offered for first.
  EXPECT_TRUE(contains(row_of(paid), "name=\"invoice_id\" value=\"" + std::to_string(invoice.id) + "\""));
  EXPECT_TRUE(contains(row_of(paid), "data-match-first"));
  EXPECT_TRUE(contains(page, "Money in"));
  // The sign is written out for both directions, and the minus is an HTML entity, so a search for
  // a plain hyphen would miss it.
  EXPECT_TRUE(contains(page, "+$0.85"));
  EXPECT_TRUE(contains(page, "&minus;$4.20"));
  EXPECT_FALSE(contains(page, "Coded line"));
  EXPECT_FALSE(contains(page, "Ignored line"));
  // The three are the two interest lines and the payment; an invoice offered for a line does not
  // take it off the list before the user accepts.
  EXPECT_TRUE(contains(page, "data-view=\"uncoded\">To code <span class=\"tab-count\">3</span>"));
  EXPECT_TRUE(contains(page, "data-view=\"coded\">Coded <span class=\"tab-count\">1</span>"));
  EXPECT_TRUE(contains(page, "data-view=\"ignored\">Not business <span class=\"tab-count\">1</span>"));
  EXPECT_TRUE(contains(page, "action=\"/bank/import\" enctype=\"multipart/form-data\""));
  EXPECT_TRUE(contains(page, "href=\"/bank/template\""));

  const std::string coded_page = browser->get("/bank?show=coded").body;
  EXPECT_TRUE(contains(coded_page, "Coded line"));
  EXPECT_FALSE(contains(coded_page, "INTEREST"));
  // A view name that is not known shows the same as all: coded and uncoded lines, without those
  // that are not business.
  const std::string all_page = browser->get("/bank?show=everything").body;
  EXPECT_TRUE(contains(all_page, "Coded line"));
  EXPECT_TRUE(contains(all_page, "INTEREST"));
  EXPECT_FALSE(contains(all_page, "Ignored line"));
}

// With more open invoices than the pickers list, the soonest due are listed with the one a line
// names, the rest are counted and found by number or name, and matching a found one works.
TEST_F(BankScreen, ManyOpenDocumentsAreListedInPartAndFoundBySearch) {
  SetUpBrowser();
  const long long customer = add_contact("Mere Tainui");
  // Made through the service so that a real journal entry exists; the rows inserted below borrow
  // its id and so count as posted.
  const models::Invoice posted = add_document(models::DocumentKind::INVOICE, customer, "80");
  // 250 more open invoices of $1, due from 2020 on, written straight into the books.
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    // Gives BULK-1001 to BULK-1250, each due a day after the one before: number 1001 on 2 January
    // 2020, number 1240 on the 240th day after New Year.
    books.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total, amount_paid, "
        "journal_entry_id) SELECT 'BULK-' || (1000 + i), " +
        std::to_string(customer) + ", 'INVOICE', '2020-01-01', date('2020-01-01', i || ' days'), 'SENT', 1, 0, " +
        std::to_string(*posted.journal_entry_id) + " FROM n");
  }
  // The 240th in order of due date, beyond the 200 the picker lists, and named in the line's
  // description.
  const long long named = add_line("2026-04-03", 1.00, "Payment BULK-1240 thanks");
  add_line("2026-04-04", 5.00, "Unknown deposit");

  const std::string page = browser->get("/bank").body;
  EXPECT_TRUE(contains(page, ">BULK-1001 ")) << "the soonest due are listed";
  // The ">" in front and the space behind tie the search to the text of an option, so a number in
  // another part of the page does not count.
  EXPECT_FALSE(contains(page, ">BULK-1230 ")) << "past the first 200";
  EXPECT_TRUE(contains(page, "data-document-search=\"invoice\"")) << "the others are found by search";
  const std::size_t row = page.find("data-bank-line=\"" + std::to_string(named) + "\"");
  ASSERT_NE(std::string::npos, row);
  const std::string named_row = page.substr(row, page.find("</li>", row) - row);
  EXPECT_TRUE(contains(named_row, "selected>BULK-1240 ")) << "the line's own invoice is offered though not listed";

  // Search by number and by name; blank finds nothing; a bill search sees no invoices.
  EXPECT_EQ(std::vector<std::string>{"BULK-1237"}, found_documents("kind=invoice&q=bulk-1237"));
  // The name belongs to the contact of all 251 open invoices, so the answer has to be cut off.
  EXPECT_EQ(50u, found_documents("kind=invoice&q=mere").size()) << "at most 50";
  EXPECT_TRUE(found_documents("kind=invoice&q=%20").empty());
  EXPECT_TRUE(found_documents("kind=bill&q=BULK").empty());

  // A found invoice is matched as any other.
  const long long other = add_line("2026-04-05", 1.00, "Deposit");
  // The id is looked up in the books because the rows were inserted directly.
  const long long bulk_237 = count("SELECT id FROM invoices WHERE invoice_number = 'BULK-1237'");
  // The line and the invoice are both for 1.00, so one match pays it in full.
  match(other, std::to_string(bulk_237));
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM invoices WHERE invoice_number = 'BULK-1237' AND status = 'PAID'"));
}

// Lines to code find their documents however far down the due order they are, a named one
// before one of the same balance; the search takes % and _ as themselves.
TEST_F(BankScreen, LikelyDocumentsFarDownTheDueOrderAndLiteralSearches) {
  SetUpBrowser();
  const long long customer = add_contact("Mere Tainui");
  const models::Invoice posted = add_document(models::DocumentKind::INVOICE, customer, "80");
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    const std::string values = ", " + std::to_string(customer) + ", 'INVOICE', '2020-01-01', ";
    const std::string posted_by = ", " + std::to_string(*posted.journal_entry_id);
    books.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total, amount_paid, "
        "journal_entry_id) SELECT 'BULK-' || (1000 + i)" +
        values +
        "date('2020-01-01', i || ' days'), "
        "'SENT', 1, 0" +
        posted_by + " FROM n");
    // Each has 200 - 76.55 = 123.45 still owing, the amount of the lines below, and is due in
    // 2090, after all 250 others. The last three have names that test the search's special
    // characters.
    for (const std::string number : {"FAR-1", "FAR-2", "PCT-50%", "UND_1", "UNDX1"}) {
      books.exec(
          "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total, amount_paid, "
          "journal_entry_id) VALUES ('" +
          number + "'" + values + "'2090-01-01', 'SENT', 200, 76.55" + posted_by + ")");
    }
  }
  // Nothing but the amount points to a document here, and five share that balance and due date;
  // the first one inserted is expected.
  const long long by_balance = add_line("2026-04-03", 123.45, "Deposit");
  // Names the document in its reference and in lower case, so the comparison must ignore case.
  const long long by_number = add_line("2026-04-04", 123.45, "Deposit", "far-2");
  // The same amount going out. The invoices owing 123.45 must not be offered for it.
  const long long bill_line = add_line("2026-04-05", -123.45, "Supplier");

  const std::string page = browser->get("/bank").body;
  auto row_of = [&](long long id) { return BankScreen::row_of(page, id); };
  EXPECT_TRUE(contains(row_of(by_balance), "selected>FAR-1 ")) << "the earliest due of that balance";
  EXPECT_TRUE(contains(row_of(by_number), "Match to FAR-2<")) << "the one named beats the balance";
  EXPECT_TRUE(contains(row_of(by_balance), "data-document-search=\"invoice\""));
  EXPECT_FALSE(contains(row_of(bill_line), "data-likely-document")) << "no bill is open";
  EXPECT_FALSE(contains(row_of(bill_line), "data-document-search")) << "every open bill (none) is listed";

  // %25 is an encoded percent sign. Used as an SQL wildcard it would match every invoice; taken
  // literally it finds the one with a percent sign in its number.
  EXPECT_EQ(std::vector<std::string>{"PCT-50%"}, found_documents("kind=invoice&q=%25"));
  // As a wildcard the underscore would stand for any one character and match everything; UNDX1 is
  // there to show that it does not.
  EXPECT_EQ(std::vector<std::string>{"UND_1"}, found_documents("kind=invoice&q=_"));
  EXPECT_EQ((std::vector<std::string>{"FAR-1", "FAR-2"}), found_documents("kind=invoice&q=FAR-"));
}

TEST_F(BankScreen, BankTextIsEscapedEverywhere) {
  SetUpBrowser();
  // Tries an element of its own and then a quote and bracket that would close an attribute, so it
  // covers text shown between tags as well as text placed in a form field.
  const std::string hostile = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>";
  const long long id = add_line("2026-04-01", -10.00, hostile, "<b>ref</b>");
  // A second line in the other direction, so that the form for money in is covered too; its
  // reference consists of the characters with a meaning in attributes.
  add_line("2026-04-01", 10.00, hostile, "\"'&");
  for (const std::string path : {"/bank", "/bank?show=all"}) {
    const std::string page = browser->get(path).body;
    EXPECT_FALSE(contains(page, "<script>alert(1)")) << path;
    EXPECT_FALSE(contains(page, "<img src=x")) << path;
    EXPECT_FALSE(contains(page, "<b>ref</b>")) << path;
    // The text must still be shown in escaped form; dropping it would also satisfy the checks
    // above.
    EXPECT_TRUE(contains(page, "&lt;script&gt;alert(1)&lt;/script&gt;")) << path;
  }
  // Coding copies the text into the ledger and moves the line to another view, where it has to be
  // escaped again.
  code(id, {{"account_code", "6-9000"}});
  const std::string coded = browser->get("/bank?show=coded").body;
  EXPECT_FALSE(contains(coded, "<script>alert(1)"));
  EXPECT_TRUE(contains(coded, "&lt;script&gt;"));
}

TEST_F(BankScreen, SuggestAnswersTheCodingSuggestionForTheDirection) {
  SetUpBrowser();
  struct Case {
    std::string description;
    std::string amount;
    std::string account;
    std::string tax_code;
    std::string source;
  };
  // The sign picks the direction: INTEREST is a bank cost going out and income coming in. Amounts
  // are sent as typed, with a dollar sign and commas. An empty account with the source "common
  // descriptions" means the text was recognised and deliberately given no account, whereas
  // "default" means nothing was recognised.
  const std::vector<Case> cases = {
      {"INTEREST", "-4.20", "6-8000", "EXEMPT", "common descriptions"},
      {"INTEREST", "$1,000.00", "4-3000", "EXEMPT", "common descriptions"},
      {"INTEREST", "", "6-8000", "EXEMPT", "common descriptions"},  // no amount reads as money out
      {"BP CONNECT AUCKLAND", "0", "6-6000", "GST", "common descriptions"},
      {"", "12", "", "GST", "default"},
      // Paying GST to Inland Revenue settles the GST accounts; PAYE and income tax are not
      // expenses of the kind the patterns know, so no account is offered for them.
      {"INLAND REVENUE GST 123-456-789", "-2300", "2-2000", "EXEMPT", "common descriptions"},
      {"IRD GST PAYMENT", "-2300", "2-2000", "EXEMPT", "common descriptions"},
      {"IRD GST REFUND", "310.50", "2-2000", "EXEMPT", "common descriptions"},
      {"IRD PAYE JUNE", "-812", "", "EXEMPT", "common descriptions"},
      {"INLAND REVENUE INCOME TAX", "-5000", "", "EXEMPT", "common descriptions"},
      {"IRD PROVISIONAL TAX", "-5000", "", "EXEMPT", "common descriptions"},
      {"ACC LEVY 2026", "-460", "6-4100", "GST", "common descriptions"},
  };
  for (const Case& item : cases) {
    Page answer = browser->post("/bank/suggest", {{"description", item.description}, {"amount", item.amount}});
    // Fatal, because parsing an answer that is not JSON throws.
    ASSERT_EQ(200, answer.status) << answer.body;
    EXPECT_TRUE(contains(answer.header("Content-Type"), "application/json"));
    const nlohmann::json suggestion = nlohmann::json::parse(answer.body);
    EXPECT_EQ(item.account, suggestion["account_code"]) << item.description << " " << item.amount;
    EXPECT_EQ(item.tax_code, suggestion["tax_code"]) << item.description;
    EXPECT_EQ(item.source, suggestion["source"]) << item.description;
    EXPECT_EQ(false, suggestion["ai"]);
  }
}

// A payment to Inland Revenue that mentions GST is offered the GST account on the page, even
// after a payment of PAYE to Inland Revenue was coded to an expense: the coding history only
// knows income and expense accounts, and a GST payment is neither.
TEST_F(BankScreen, AGstPaymentToInlandRevenueIsOfferedTheGstAccount) {
  SetUpBrowser();
  // Gives the books a history for Inland Revenue: a payment coded to an expense account. That
  // history must not win over the words about GST.
  code(add_line("2026-04-01", -812.00, "INLAND REVENUE PAYE MARCH"), {{"account_code", "6-9000"}});
  const long long gst = add_line("2026-05-28", -2300.00, "INLAND REVENUE GST 123-456-789");
  const long long paye = add_line("2026-05-20", -790.00, "IRD PAYE APRIL");
  const std::string page = browser->get("/bank").body;
  const std::string gst_row = row_of(page, gst);
  EXPECT_TRUE(contains(gst_row, "data-suggestion=\"2-2000\"")) << gst_row;
  // The field is filled with the code and the name together, a form that coding accepts, as the
  // first test of this fixture shows.
  EXPECT_TRUE(contains(gst_row, "value=\"2-2000 GST Collected on Sales\""));
  EXPECT_TRUE(contains(gst_row, "<option value=\"EXEMPT\" selected>"));
  // PAYE follows what the business did before.
  EXPECT_TRUE(contains(row_of(page, paye), "data-suggestion=\"6-9000\""));

  EXPECT_EQ("Coded and added to your books.", code(gst, {{"account_code", "2-2000"}, {"tax_code", "EXEMPT"}}).message);
  // The whole 2,300.00 goes against the GST account with no GST split out, since the payment
  // settles tax already recorded.
  expect_lines(entry(*line(gst).journal_entry_id), {{"2-2000", 2300, 0, "EXEMPT", 0}, {"1-1000", 0, 2300, "EXEMPT", 0}},
               "GST paid to Inland Revenue");
}

// A line for exactly what an open document owes that names its contact or number is offered
// for matching first, with no account filled in: coding it as new income would count the sale
// twice. Lines that only share the balance, or name the contact for a part, are coded as before.
TEST_F(BankScreen, ALineThatSettlesADocumentOffersMatchingFirst) {
  SetUpBrowser();
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, customer, "1500");
  // The one line of the three that has both the full 1,500.00 and the contact's name. The second
  // lacks the name and the third is for a part only.
  const long long settles = add_line("2026-04-03", 1500.00, "Payment received AROHA NGATA");
  const long long same_amount = add_line("2026-04-04", 1500.00, "Payment received");
  const long long part = add_line("2026-04-05", 700.00, "Payment received AROHA NGATA");

  const std::string page = browser->get("/bank").body;
  const std::string first = row_of(page, settles);
  const std::size_t match_at = first.find("data-match-first");
  // Fatal, because the comparison of positions that follows needs a real position.
  ASSERT_NE(std::string::npos, match_at) << first;
  EXPECT_LT(match_at, first.find("data-code-form")) << "matching comes before coding";
  EXPECT_TRUE(contains(first, "Match to " + invoice.invoice_number + "<"));
  EXPECT_TRUE(contains(first, "name=\"invoice_id\" value=\"" + std::to_string(invoice.id) + "\""));
  // Both the suggestion and the filled-in account have to be absent; either of them would lead the
  // user to record the sale as income a second time.
  EXPECT_FALSE(contains(first, "data-suggestion=")) << "no income account is offered";
  EXPECT_FALSE(contains(first, "value=\"4-1000")) << "nor filled in";
  // The button for coding is still there but drawn as the lesser choice.
  EXPECT_TRUE(contains(first, "btn btn-secondary bank-code-button"));

  for (long long other : {same_amount, part}) {
    const std::string row = row_of(page, other);
    EXPECT_FALSE(contains(row, "data-match-first")) << other;
    EXPECT_TRUE(contains(row, "data-suggestion=\"4-1000\"")) << other;
  }
  // An equal balance without a name is a hint beside the normal suggestion and does not put
  // matching first.
  EXPECT_TRUE(contains(row_of(page, same_amount), "data-likely-document=\"" + std::to_string(invoice.id) + "\""))
      << "the same balance is still pointed out";

  EXPECT_EQ("Matched to " + invoice.invoice_number + ".", match(settles, std::to_string(invoice.id)).message);
  EXPECT_EQ(models::InvoiceStatus::PAID, document(invoice.id).status);
}

// The page's script sends a line's forms with X-Quorva-Fragment: 1 and gets, instead of a
// redirect, the parts of the screen the change altered, each with the id of the element it
// replaces; a refusal answers 422 with the message for that line alone.
TEST_F(BankScreen, TheScriptGetsTheChangedPartsOfTheScreen) {
  SetUpBrowser();
  const long long customer = add_contact("Aroha Ngata", "CUSTOMER");
  const models::Invoice invoice = add_document(models::DocumentKind::INVOICE, customer, "80");
  const long long rent = add_line("2026-04-01", -1150.00, "RENT JULY");
  const long long paid = add_line("2026-04-02", 80.00, "AROHA NGATA");
  const long long personal = add_line("2026-04-03", -12.00, "Cafe");
  // Stays uncoded throughout, so the counts in the answers do not reach zero.
  add_line("2026-04-04", -30.00, "Still to code");
  const httplib::Headers script = {{"X-Quorva-Fragment", "1"}};
  const std::string id = std::to_string(rent);

  // Rent is exempt but GST is chosen, so the part that comes back has to carry the longer message
  // and its warning style.
  Page answer = browser->post("/bank/" + id + "/code",
                              {{"account_code", "6-2000 Rent"}, {"tax_code", "GST"}, {"show", "uncoded"}}, script);
  ASSERT_EQ(200, answer.status) << answer.body;
  EXPECT_EQ("1", answer.header("X-Quorva-Fragment"));
  EXPECT_FALSE(contains(answer.body, "<html")) << "parts, not a page";
  EXPECT_TRUE(answer.headers_named("Set-Cookie").empty()) << "no flash: the message is in the line";
  const std::string changed_line = row_of(answer.body, rent);
  EXPECT_TRUE(contains(answer.body, "id=\"bank-line-" + id + "\""));
  EXPECT_TRUE(contains(changed_line, "data-state=\"coded\"")) << changed_line;
  EXPECT_TRUE(contains(changed_line, "bank-line-note-warning"));
  EXPECT_TRUE(contains(changed_line,
                       "Coded and added to your books. No GST was split out: 6-2000 Rent is exempt "
                       "from GST."));
  EXPECT_TRUE(contains(changed_line, "Entry #" + std::to_string(*line(rent).journal_entry_id)));
  EXPECT_TRUE(contains(answer.body, "id=\"bank-figures\""));
  // Four lines were added and one is now coded.
  EXPECT_TRUE(contains(answer.body, "data-uncoded-count>3<"));
  EXPECT_TRUE(contains(answer.body, "data-view=\"uncoded\">To code <span class=\"tab-count\">3</span>"));
  // The view the user was in is sent as `show` and comes back as the active tab, so replacing the
  // tabs does not move the user elsewhere.
  EXPECT_TRUE(contains(answer.body, "class=\"tab is-active\" href=\"/bank?show=uncoded\""));
  EXPECT_TRUE(contains(answer.body, "id=\"bank-reconcile\""));
  // The rent is the one entry that has touched the bank account; posting the invoice did not.
  EXPECT_TRUE(contains(answer.body, "&minus;$1,150.00")) << "the books' bank balance after the change";

  // A second click: refused, with the message for that line only; nothing more is posted.
  const long long entries = count("SELECT COUNT(*) FROM journal_entries");
  answer = browser->post("/bank/" + id + "/code", {{"account_code", "6-2000"}}, script);
  EXPECT_EQ(422, answer.status);
  EXPECT_EQ("1", answer.header("X-Quorva-Fragment"));
  EXPECT_TRUE(contains(answer.body, "id=\"bank-note-" + id + "\""));
  EXPECT_TRUE(contains(answer.body, "That bank line is already coded."));
  // The figures are left out of a refusal because nothing has changed; the screen keeps what it
  // shows.
  EXPECT_FALSE(contains(answer.body, "bank-figures"));
  EXPECT_EQ(entries, count("SELECT COUNT(*) FROM journal_entries"));

  answer =
      browser->post("/bank/" + std::to_string(paid) + "/match", {{"invoice_id", std::to_string(invoice.id)}}, script);
  ASSERT_EQ(200, answer.status) << answer.body;
  EXPECT_TRUE(contains(row_of(answer.body, paid), "data-state=\"matched\""));
  EXPECT_TRUE(contains(answer.body, "Matched to " + invoice.invoice_number + "."));

  // The line comes back in the answer although the all view would not list it on a fresh load, so
  // the user sees what became of it.
  answer = browser->post("/bank/" + std::to_string(personal) + "/ignore", {{"show", "all"}}, script);
  ASSERT_EQ(200, answer.status) << answer.body;
  EXPECT_TRUE(contains(row_of(answer.body, personal), "data-state=\"not_business\""));
  EXPECT_TRUE(contains(answer.body, "Marked as not business. It stays out of your reports."));
  EXPECT_TRUE(contains(answer.body, "class=\"tab is-active\" href=\"/bank?show=all\""));
  EXPECT_TRUE(line(personal).is_ignored);
}

// Lines come a page at a time, newest first, with links to the pages either side; every line is
// on exactly one page, and a cursor naming no line gives the first page.
TEST_F(BankScreen, LinesComeAPageAtATime) {
  SetUpBrowser();
  std::vector<long long> newest_first;
  for (int i = 0; i < 120; ++i) {
    // Five lines a day, so the order also runs by id within a date.
    char date[16];
    std::snprintf(date, sizeof date, "2026-03-%02d", 1 + i / 5);
    // Inserting at the front builds the expected order directly: later dates first and, within a
    // date, higher ids first.
    newest_first.insert(newest_first.begin(), add_line(date, -1.00 - i, "Line " + std::to_string(i)));
  }
  auto ids_on = [](const std::string& page) {
    std::vector<long long> ids;
    const std::string mark = "data-bank-line=\"";
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
      // stoll stops at the quote that closes the attribute, so the rest of the page behind the
      // number does no harm.
      ids.push_back(std::stoll(page.substr(at + mark.size())));
    }
    return ids;
  };
  auto link = [](const std::string& page, const std::string& which) -> std::string {
    const std::size_t at = page.find("data-page=\"" + which + "\"");
    if (at == std::string::npos) return "";
    // Searches backwards from the marker, so the link's address has to stand before data-page in
    // its tag; 6 is the length of href=" itself.
    const std::size_t href = page.rfind("href=\"", at) + 6;
    std::string address = page.substr(href, page.find('"', href) - href);
    // The address is taken out of HTML, where & is escaped; a browser would undo that before
    // sending the request.
    for (std::size_t amp = address.find("&amp;"); amp != std::string::npos; amp = address.find("&amp;")) {
      address.replace(amp, 5, "&");
    }
    return address;
  };
  // Half-open, as iterators are: `from` is included and `to` is not, so 50 to 100 is the second
  // page of fifty.
  const auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<long long>(newest_first.begin() + static_cast<long>(from),
                                  newest_first.begin() + static_cast<long>(to));
  };

  const std::string first = browser->get("/bank").body;
  EXPECT_EQ(slice(0, 50), ids_on(first));
  EXPECT_TRUE(contains(first, "Showing 50 of 120"));
  EXPECT_EQ("", link(first, "newer"));
  const std::string second = browser->get(link(first, "older")).body;
  EXPECT_EQ(slice(50, 100), ids_on(second));
  const std::string third = browser->get(link(second, "older")).body;
  EXPECT_EQ(slice(100, 120), ids_on(third));
  EXPECT_EQ("", link(third, "older"));
  // Going back from the last page must give the fifty lines next to it, not the newest fifty.
  EXPECT_EQ(slice(50, 100), ids_on(browser->get(link(third, "newer")).body));
  EXPECT_EQ(slice(0, 50), ids_on(browser->get(link(second, "newer")).body)) << "a short newer page is the first";
  EXPECT_EQ("/bank?show=uncoded", link(third, "first"));
  // The id belongs to no line, so the cursor is ignored and the newest lines are shown.
  EXPECT_EQ(slice(0, 50), ids_on(browser->get("/bank?show=uncoded&older_than=987654").body));
  // The other views page the same way.
  EXPECT_EQ(slice(50, 100), ids_on(browser->get(link(first, "older").replace(11, 7, "all")).body));
}

}  // namespace quorva::testing
