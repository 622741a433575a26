// Invoices and bills over real HTTP: totals, numbering, posting, payments, reversing, voiding,
// the write lock under simultaneous payments, the lists, the forms and the print view.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <regex>
#include <thread>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/books/journal.hpp"
#include "models/sales/invoice.hpp"
#include "server_process.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the flash text as the HTML has it, or "" when the page shows none, so a comparison with
// an expected message also fails when there is no flash.
std::string flash_of(const Page& page) {
  const std::string start = "<p class=\"flash-message\">";
  std::size_t at = page.body.find(start);
  if (at == std::string::npos) return "";
  // Moves past the opening tag, so that the closing tag is searched for from the text onwards and
  // an earlier paragraph cannot end it.
  at += start.size();
  return page.body.substr(at, page.body.find("</p>", at) - at);
}

// One row of the form. Quantity and price are text so that tests can send what a user may type,
// such as "0.004".
struct Line {
  std::string description;
  std::string quantity;
  std::string price;
};

// A document form: the contact, the repeated line fields in order, then any other fields.
Fields document_form(long long contact, const std::vector<Line>& lines, const Fields& extra = {}) {
  Fields fields = {{"contact_id", std::to_string(contact)}};
  // Each line adds the same three names, and the server pairs them by position: the second
  // description goes with the second quantity and the second price.
  for (const Line& line : lines) {
    fields.push_back({"description", line.description});
    fields.push_back({"quantity", line.quantity});
    fields.push_back({"unit_price", line.price});
  }
  // The extra fields come last and do not replace earlier ones, so a name given here should not be
  // one that the lines or the contact already use.
  fields.insert(fields.end(), extra.begin(), extra.end());
  return fields;
}

// Tells a saved document from a refusal by its redirect: "/invoices/7" gives 7, and
// "/invoices/new" or an edit address gives 0. Saved bills lead to /invoices/ as well.
long long id_in(const std::string& location) {
  static const std::regex document(R"(^/invoices/(\d+)$)");
  std::smatch match;
  if (!std::regex_match(location, match, document)) return 0;
  return std::stoll(match[1].str());
}

// Starts a server on fresh books for each test and sets up a GST-registered business. Tests send
// forms through save() and act(), which return the id or the flash, then read the stored state
// with load(), entry() and count(). The browser is passed in rather than shared, so that a test
// can use several at once.
class DocumentScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    // If the server does not start, this ends SetUp and gtest does not run the test body.
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    set("gst_registered", "true");
    set("company_name", "Tui Studio");
    set("company_gst_number", "123-456-789");
  }

  // Each setting gets its own unit of work, which ends before the next request is sent. Tests also
  // call this between saves to change how the next document is handled.
  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  // Returns the new contact's id, taken from the redirect. The default account is what a bill line
  // falls back on when the form names none.
  long long add_contact(Browser& browser, const std::string& name, const std::string& type = "CUSTOMER",
                        const std::string& default_account = "") {
    Page added = browser.post("/contacts", {{"name", name},
                                            {"type", type},
                                            {"city", "Wellington"},
                                            {"default_account_code", default_account},
                                            {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    // 11 is the length of "contact_id=", which the address must contain. Reading stops at the
    // first character that is not a digit.
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // Saves a document and returns its id (0 when the save was refused); `message` gets the flash.
  long long save(Browser& browser, const std::string& base, const Fields& fields, std::string* message = nullptr) {
    Page saved = browser.post(base, fields);
    // A refused save answers 303 too, so the status alone does not tell whether anything was
    // stored. The Location does.
    EXPECT_EQ(303, saved.status) << saved.body;
    // The redirect is followed only when the caller wants the flash, as it takes a second request.
    if (message) *message = flash_of(browser.follow(saved));
    return id_in(saved.header("Location"));
  }

  // POSTs an action and returns the flash it leads to, checking it lands back on the document.
  std::string act(Browser& browser, long long id, const std::string& action, const Fields& fields = {}) {
    Page answer = browser.post("/invoices/" + std::to_string(id) + "/" + action, fields);
    EXPECT_EQ(303, answer.status) << action;
    // Holds for refusals that lead back to the document as well. An update that leads back to the
    // edit form fails here, so tests of those post directly.
    EXPECT_EQ("/invoices/" + std::to_string(id), answer.header("Location")) << action;
    return flash_of(browser.follow(answer));
  }

  // Reads the document from the database, not from a page. A missing one is recorded as a failure
  // and an empty invoice is returned, so the test goes on to its other checks.
  models::Invoice load(long long id) {
    db::UnitOfWork unit(*pool);
    std::optional<models::Invoice> invoice = models::load_invoice(unit, id);
    EXPECT_TRUE(invoice.has_value()) << id;
    return invoice.value_or(models::Invoice{});
  }

  models::JournalEntry entry(long long id) {
    db::UnitOfWork unit(*pool);
    // Throws when there is no such entry, which ends the test, so callers pass an id that they
    // took from an invoice.
    return models::load_entry(unit, id).value();
  }

  long long count(const std::string& sql) {
    // A new read-only connection for each count sees what the server has committed and cannot
    // change it.
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  // Checks the ledger's hash chain. Tests call it last, after their posting, paying and voiding,
  // so the entries they made are in it.
  bool chain_ok() {
    db::UnitOfWork unit(*pool);
    return ledger::verify_hash_chain(unit).integrity_ok;
  }

  // Members are destroyed in reverse order, so the directory outlives the pool and the server that
  // work in it.
  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

// Puts expected and stored amounts through the same conversion, so that two doubles are compared
// as decimals and not by their binary digits.
Decimal dec(double amount) { return money::to_decimal(amount); }

}  // namespace

// Covers three ways of pricing: without GST, with GST included, and by a business that is not
// registered.
TEST_F(DocumentScreens, TotalsRoundGstPerLineAndConvertInclusivePrices) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  std::string message;
  const long long first =
      save(browser, "/invoices",
           document_form(customer, {{"Design", "2.345", "19.99"}, {"Postage", "1", "0.05"}}, {{"date", "2026-03-10"}}),
           &message);
  EXPECT_EQ("Invoice INV-2026-001 saved.", message);
  models::Invoice invoice = load(first);
  // The typed quantity 2.345 is rounded to two decimals before it is multiplied.
  EXPECT_EQ(2.35, invoice.lines[0].quantity);
  // 2.35 times 19.99 is 46.9765, which rounds to 46.98. With the unrounded 2.345 it would be
  // 46.88.
  EXPECT_EQ(dec(46.98), dec(invoice.lines[0].amount));
  EXPECT_EQ(dec(47.03), dec(invoice.subtotal));
  // 15% of 46.98 is 7.047 and of 0.05 is 0.0075, so the lines give 7.05 and 0.01. Taking 15% of
  // the subtotal 47.03 instead would give 7.05, a cent less.
  EXPECT_EQ(dec(7.06), dec(invoice.tax_amount)) << "GST is rounded per line: 7.05 + 0.01";
  EXPECT_EQ(dec(54.09), dec(invoice.total));
  EXPECT_EQ(models::InvoiceStatus::DRAFT, invoice.status);
  EXPECT_FALSE(invoice.journal_entry_id.has_value());

  const long long inclusive =
      save(browser, "/invoices",
           document_form(customer, {{"Lessons", "3", "10"}}, {{"date", "2026-03-10"}, {"gst_inclusive", "inclusive"}}));
  invoice = load(inclusive);
  EXPECT_EQ("INV-2026-002", invoice.invoice_number);
  EXPECT_TRUE(invoice.gst_inclusive);
  // 10 divided by 1.15 is 8.6957, stored as 8.70.
  EXPECT_EQ(dec(8.70), dec(invoice.lines[0].unit_price));
  // Derived from the inclusive line total: 30 divided by 1.15 is 26.09. Multiplying the rounded
  // 8.70 by 3 would give 26.10, and the total would no longer come back to 30.00.
  EXPECT_EQ(dec(26.09), dec(invoice.lines[0].amount));
  EXPECT_EQ(dec(26.09), dec(invoice.subtotal));
  EXPECT_EQ(dec(3.91), dec(invoice.tax_amount));
  EXPECT_EQ(dec(30.00), dec(invoice.total));

  // Not registered: typed inclusive prices are stored as typed, with no GST.
  set("gst_registered", "false");
  invoice = load(
      save(browser, "/invoices", document_form(customer, {{"Lessons", "3", "10"}}, {{"gst_inclusive", "inclusive"}})));
  // The form asked for inclusive prices, but without registration the flag is dropped along with
  // the rate.
  EXPECT_FALSE(invoice.gst_inclusive);
  EXPECT_EQ(0.0, invoice.gst_rate);
  EXPECT_EQ(dec(10.00), dec(invoice.lines[0].unit_price));
  EXPECT_EQ(dec(30.00), dec(invoice.total));
  EXPECT_EQ(dec(0), dec(invoice.tax_amount));
}

// Saves one document after another and checks the number each gets from the prefix, the year of
// its date and the documents already there.
TEST_F(DocumentScreens, NumbersAreSharedWithBillsPerYearAndPrefixesMatchThemselves) {
  Browser browser(server->port());
  // Of type BOTH, so that the same contact can stand on invoices and bills.
  const long long both = add_contact(browser, "Kahu Trading", "BOTH");
  struct Case {
    std::string base;
    std::string date;
    std::string prefix;  // "" keeps the setting as it is
    std::string number;
  };
  // The order matters, since each expected number counts the rows above it. The AB invoice has to
  // exist before the A_ and A% rows can show that it is not counted for them.
  const std::vector<Case> cases = {
      {"/invoices", "2026-01-05", "", "INV-2026-001"},
      {"/bills", "2026-01-06", "", "INV-2026-002"},
      {"/invoices", "2025-12-31", "", "INV-2025-001"},  // the document's own year
      {"/invoices", "2026-01-07", "", "INV-2026-003"},
      {"/invoices", "2026-01-08", "AB", "AB-2026-001"},
      // Without escaping, the stems "A_-2026-" and "A%-2026-" would both match AB-2026-001.
      {"/invoices", "2026-01-09", "A_", "A_-2026-001"},
      {"/bills", "2026-01-09", "A%", "A%-2026-001"},
      {"/invoices", "2026-01-10", "A_", "A_-2026-002"},
      {"/invoices", "2026-01-10", "  ", "INV-2026-004"},  // blank means INV
  };
  for (const Case& item : cases) {
    // An empty prefix leaves the last setting in force, while two spaces are written to the
    // settings. After the A_ row, the blank prefix goes on from INV-2026-003 with 004.
    if (!item.prefix.empty()) set("invoice_prefix", item.prefix);
    std::string message;
    const long long id =
        save(browser, item.base, document_form(both, {{"Goods", "1", "10"}}, {{"date", item.date}}), &message);
    EXPECT_EQ(item.number, load(id).invoice_number) << item.prefix << " " << item.date;
    // The word follows the kind of document even though both kinds draw on one number series.
    EXPECT_EQ((item.base == "/bills" ? "Bill " : "Invoice ") + item.number + " saved.", message);
  }
}

// Compares ledger entries line by line for one invoice and two bills, and checks that a posted
// document can no longer be posted again or changed.
TEST_F(DocumentScreens, PostingWritesTheLinesInOrderAndLinksTheEntry) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  // Two at 100 and one at 50 make 250, with 37.50 GST and a total of 287.50. The due date in 2099
  // keeps the posted invoice from turning overdue, so its status stays SENT.
  const long long invoice_id =
      save(browser, "/invoices",
           document_form(customer, {{"Design", "2", "100"}, {"Travel", "1", "50"}},
                         {{"account_code", "4-1000"}, {"date", "2026-04-02"}, {"due_date", "2099-12-31"}}));
  EXPECT_EQ("INV-2026-001 is now in your books.", act(browser, invoice_id, "post"));
  models::Invoice invoice = load(invoice_id);
  EXPECT_EQ(models::InvoiceStatus::SENT, invoice.status);
  // Has to hold before the id is used on the next line, so a missing entry ends the test here.
  ASSERT_TRUE(invoice.journal_entry_id.has_value());
  models::JournalEntry posted = entry(*invoice.journal_entry_id);
  EXPECT_EQ(models::EntryType::INVOICE, posted.entry_type);
  // 0 stands for no source, which cannot equal the id of a saved document.
  EXPECT_EQ(invoice_id, posted.source_invoice_id.value_or(0));
  EXPECT_EQ("Invoice INV-2026-001", posted.description);
  EXPECT_EQ("INV-2026-001", posted.reference);
  EXPECT_EQ("2026-04-02", clock::format_iso(posted.date));

  // One expected ledger line. Its place in the list counts too, because lines are compared by
  // position.
  struct Expected {
    std::string account;
    double debit;
    double credit;
    std::string description;
    std::string tax_code;
    double tax_amount;
  };
  auto check_lines = [&](const models::JournalEntry& checked, const std::vector<Expected>& expected,
                         long long contact) {
    // A different count returns from the lambda before the loop can index past the shorter list.
    // The rest of the test still runs.
    ASSERT_EQ(expected.size(), checked.lines.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const models::JournalLine& line = checked.lines[i];
      EXPECT_EQ(expected[i].account, line.account_code) << i;
      EXPECT_EQ(dec(expected[i].debit), dec(line.debit)) << i;
      EXPECT_EQ(dec(expected[i].credit), dec(line.credit)) << i;
      EXPECT_EQ(expected[i].description, line.description) << i;
      EXPECT_EQ(expected[i].tax_code, line.tax_code) << i;
      EXPECT_EQ(dec(expected[i].tax_amount), dec(line.tax_amount)) << i;
      // The contact is expected on each line of the entry, the GST line included.
      EXPECT_EQ(contact, line.contact_id.value_or(0)) << i;
    }
  };
  // The debit of 287.50 equals the credits of 37.50, 200 and 50. The tax amount stands on the GST
  // line alone, while the other lines carry just the code.
  check_lines(posted,
              {{"1-1100", 287.50, 0, "Invoice INV-2026-001", "GST", 0},
               {"2-2000", 0, 37.50, "GST on INV-2026-001", "GST", 37.50},
               {"4-1000", 0, 200, "Design", "GST", 0},
               {"4-1000", 0, 50, "Travel", "GST", 0}},
              customer);
  EXPECT_EQ("This document has already been posted to the ledger.", act(browser, invoice_id, "post"));
  // The client does not follow redirects by itself, so the Location can be checked before the
  // flash is read.
  Page edit = browser.get("/invoices/" + std::to_string(invoice_id) + "/edit");
  EXPECT_EQ("/invoices/" + std::to_string(invoice_id), edit.header("Location"));
  EXPECT_EQ("This document is in the ledger, so it can no longer be edited. Void it and create a new one.",
            flash_of(browser.follow(edit)));
  // Refusing the edit page is not enough, as a form opened before posting can still be sent. The
  // update has to be refused as well.
  EXPECT_EQ("That document is already posted.",
            act(browser, invoice_id, "update", document_form(customer, {{"Changed", "1", "1"}})));

  // A bill: lines first, then GST paid, then the creditor. A line on an exempt account (rent)
  // carries no GST; a line without an account uses the supplier's usual account.
  const long long supplier = add_contact(browser, "Pipi Property", "SUPPLIER", "6-3000");
  std::string message;
  const long long bill_id =
      save(browser, "/bills",
           document_form(supplier, {{"April rent", "1", "1000"}},
                         {{"account_code", "6-2000"}, {"post_now", "on"}, {"date", "2026-04-03"}}),
           &message);
  EXPECT_EQ("Bill INV-2026-002 saved.", message);
  // The account is sent empty, so the line is booked to 6-3000. Two at 20 make 40, with 6 GST and
  // 46 owed.
  const long long bill_two = save(browser, "/bills",
                                  document_form(supplier, {{"Paper", "2", "20"}},
                                                {{"account_code", ""}, {"post_now", "true"}, {"date", "2026-04-03"}}));
  // Rent is exempt, so the entry has two lines and no GST line, and the supplier is owed the plain
  // 1000.
  check_lines(entry(*load(bill_id).journal_entry_id),
              {{"6-2000", 1000, 0, "April rent", "EXEMPT", 0}, {"2-1000", 0, 1000, "Bill INV-2026-002", "GST", 0}},
              supplier);
  check_lines(entry(*load(bill_two).journal_entry_id),
              {{"6-3000", 40, 0, "Paper", "GST", 0},
               {"2-2100", 6, 0, "GST on INV-2026-003", "GST", 6},
               {"2-1000", 0, 46, "Bill INV-2026-003", "GST", 0}},
              supplier);
  EXPECT_TRUE(chain_ok());
}

// Takes one invoice of 115.00 through refused payments, a part payment, the rest, the reversal of
// both and the voiding, with each step relying on the state the last one left.
TEST_F(DocumentScreens, PartAndFullPaymentsReversingAndVoiding) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  const long long id =
      save(browser, "/invoices", document_form(customer, {{"Design", "1", "100"}}, {{"post_now", "yes"}}));
  // No date is sent, so the number depends on the day the test runs and is read back rather than
  // written out.
  const std::string number = load(id).invoice_number;

  EXPECT_EQ("The payment is more than the $115.00 still owing on " + number + ".",
            act(browser, id, "payment", {{"amount", "200"}}));
  // One cent over what is owed, to test the limit itself. The 200 above would also be caught by a
  // looser check.
  EXPECT_EQ("The payment is more than the $115.00 still owing on " + number + ".",
            act(browser, id, "payment", {{"amount", "115.01"}}));
  EXPECT_EQ("Enter the payment amount as a number.", act(browser, id, "payment", {{"amount", "abc"}}));
  EXPECT_EQ("Enter a payment amount greater than zero.", act(browser, id, "payment", {{"amount", "-5"}}));
  EXPECT_EQ("That is not a real payment date. Check the date and try again.",
            act(browser, id, "payment", {{"amount", "5"}, {"payment_date", "2026-02-30"}}));
  // Five payments have been refused by now, and none may have left an entry behind.
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'PAYMENT'")) << "refusals write nothing";

  // A dollar sign in front of the amount is accepted.
  EXPECT_EQ(number + " recorded as partly paid.",
            act(browser, id, "payment", {{"amount", "$15.00"}, {"payment_date", "2026-04-01"}}));
  models::Invoice invoice = load(id);
  EXPECT_EQ(dec(15), dec(invoice.amount_paid));
  // A part payment changes the amount paid but not the status, which becomes PAID once nothing is
  // owing.
  EXPECT_EQ(models::InvoiceStatus::SENT, invoice.status);
  models::JournalEntry payment = entry(*invoice.payment_entry_id);
  EXPECT_EQ(models::EntryType::PAYMENT, payment.entry_type);
  EXPECT_EQ("Payment for " + number, payment.description);
  // Money into the bank account 1-1000 is balanced by the same amount off the receivable 1-1100.
  ASSERT_EQ(2u, payment.lines.size());
  EXPECT_EQ("1-1000", payment.lines[0].account_code);
  EXPECT_EQ(dec(15), dec(payment.lines[0].debit));
  EXPECT_EQ("1-1100", payment.lines[1].account_code);
  EXPECT_EQ("Payment " + number, payment.lines[1].description);
  // The limit is now 115 less the 15 paid, and 100.01 is again one cent over it.
  EXPECT_EQ("The payment is more than the $100.00 still owing on " + number + ".",
            act(browser, id, "payment", {{"amount", "100.01"}}));
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'PAYMENT'"));
  EXPECT_EQ(dec(15), dec(load(id).amount_paid));

  // An empty amount means whatever is still owing, here 100.00.
  EXPECT_EQ(number + " recorded as paid.", act(browser, id, "payment", {{"amount", ""}}));
  invoice = load(id);
  EXPECT_EQ(models::InvoiceStatus::PAID, invoice.status);
  EXPECT_EQ(dec(115), dec(invoice.amount_paid));
  // Without a payment date, today is used.
  EXPECT_EQ(clock::today(), invoice.paid_date.value());
  // Nothing is owing any more, so an amount left out comes to zero and is refused as such.
  EXPECT_EQ("Enter a payment amount greater than zero.", act(browser, id, "payment", {}));
  // Voiding comes after reversing. Otherwise the payment entries would stay in the ledger for a
  // document that no longer counts.
  EXPECT_EQ("Reverse the payment on this document before voiding it - the ledger has already recorded money moving.",
            act(browser, id, "void"));
  Page page = browser.get("/invoices/" + std::to_string(id));
  EXPECT_TRUE(contains(page.body, "$100.00")) << "the second payment is the rest";

  // The invoice holds a single payment_entry_id, yet both payments must be reversed, not just the
  // one it names.
  EXPECT_EQ("2 payments reversed. The document is back to what is still owing.", act(browser, id, "payments/reverse"));
  invoice = load(id);
  EXPECT_EQ(models::InvoiceStatus::SENT, invoice.status);
  EXPECT_EQ(0.0, invoice.amount_paid);
  EXPECT_FALSE(invoice.paid_date.has_value());
  EXPECT_FALSE(invoice.payment_entry_id.has_value());
  // Reversed payments stay in the ledger, marked VOID, and each gets a reversal entry of its own.
  EXPECT_EQ(2, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'PAYMENT' AND status = 'VOID'"));
  EXPECT_EQ(2, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'REVERSAL' AND source_invoice_id = " +
                     std::to_string(id)));
  EXPECT_EQ("There is no payment on this document to reverse.", act(browser, id, "payments/reverse"));

  EXPECT_EQ(number + " voided and reversed.", act(browser, id, "void"));
  invoice = load(id);
  EXPECT_EQ(models::InvoiceStatus::VOID, invoice.status);
  EXPECT_EQ(models::EntryStatus::VOID, entry(*invoice.journal_entry_id).status);
  // The reversal of the document's own entry carries no source invoice, unlike those of the
  // payments, so it is found through reversal_of_id. Counting by invoice, as above, would miss it.
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'REVERSAL' AND source_invoice_id IS NULL "
                     "AND reversal_of_id = " +
                     std::to_string(*invoice.journal_entry_id)));
  EXPECT_TRUE(chain_ok());
  {
    db::UnitOfWork unit(*pool);
    auto balances = ledger::account_balance_map(unit);
    // Every debit has been matched by a credit: receivable 115 in and out, bank 115 in and out,
    // GST 15 both ways.
    EXPECT_TRUE(balances.at("1-1100").balance.is_zero());
    EXPECT_TRUE(balances.at("1-1000").balance.is_zero());
    EXPECT_TRUE(balances.at("2-2000").balance.is_zero());
  }
  EXPECT_EQ("That document is already void.", act(browser, id, "void"));
  // Has its own message, since on a void document the amount does not matter.
  EXPECT_EQ("A voided document cannot be paid.", act(browser, id, "payment", {{"amount", "1"}}));
}

// Two browsers pay 60 at the same moment on an invoice of 100. Either payment fits alone, but
// together they make 120, so one must see the other's result and be refused.
TEST_F(DocumentScreens, SimultaneousPaymentsNeverOverpay) {
  set("gst_registered", "false");
  Browser setup(server->port());
  const long long customer = add_contact(setup, "Aroha Ngata");
  // Whether the two requests really overlap is up to the scheduler, so several rounds give it more
  // chances.
  for (int round = 0; round < 4; ++round) {
    const long long id =
        save(setup, "/invoices", document_form(customer, {{"Work", "1", "100"}}, {{"post_now", "yes"}}));
    // A starting gate: each thread counts itself off and then waits for 0, so neither posts before
    // both have a browser ready.
    std::atomic<int> waiting{2};
    // Sized before the threads start, so that each writes to its own element and the vector never
    // has to grow.
    std::vector<int> statuses(2);
    std::vector<std::thread> clicks;
    for (int click = 0; click < 2; ++click) {
      // The click number is copied because the loop changes it. The other captures are references
      // and stay valid, as the threads are joined within the round.
      clicks.emplace_back([&, click] {
        Browser browser(server->port());
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        statuses[click] = browser.post("/invoices/" + std::to_string(id) + "/payment", {{"amount", "60"}}).status;
      });
    }
    // Joining comes before the statuses are read and before the captured variables go out of
    // scope.
    for (std::thread& click : clicks) click.join();
    // The refused payment is answered with a redirect too, so both are 303. A failure caused by
    // the lock would show here as another status.
    EXPECT_EQ(303, statuses[0]);
    EXPECT_EQ(303, statuses[1]);
    const models::Invoice invoice = load(id);
    // 120 would mean that both were taken, and 0 that neither was.
    EXPECT_EQ(dec(60), dec(invoice.amount_paid)) << "round " << round;
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'PAYMENT' AND source_invoice_id = " +
                       std::to_string(id)));
  }
  EXPECT_TRUE(chain_ok());
}

// 0.004 is above zero as typed but becomes 0.00 at two decimals, so the check has to come after
// the rounding.
TEST_F(DocumentScreens, QuantitiesThatRoundToZeroAreRefused) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  std::string message;
  EXPECT_EQ(0, save(browser, "/invoices",
                    document_form(customer, {{"Screws", "0.004", "10"}}, {{"gst_inclusive", "inclusive"}}), &message));
  EXPECT_EQ("Line 1: the quantity must be greater than zero.", message);
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM invoices"));
}

// The value of every input named `name` in the form, in page order.
std::vector<std::string> input_values(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  // The name has to be the first attribute of the input, and it goes into the pattern unescaped.
  // The search for value stays within the same tag.
  const std::regex input("<input name=\"" + name + "\"[^>]*?value=\"([^\"]*)\"");
  // A default-built iterator marks the end, so a name not on the page gives an empty list.
  for (std::sregex_iterator it(html.begin(), html.end(), input), end; it != end; ++it) values.push_back((*it)[1]);
  return values;
}

// Guards against totals that creep. The form must show the inclusive prices as typed, because
// sending back the stored 8.70 marked as inclusive would take GST off a second time.
TEST_F(DocumentScreens, ResavingAGstInclusiveDraftUnchangedKeepsEveryTotal) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  const long long id =
      save(browser, "/invoices",
           document_form(customer, {{"Lessons", "3", "10"}, {"Book", "1", "19.99"}, {"Hire", "2.5", "7.77"}},
                         {{"gst_inclusive", "inclusive"}, {"date", "2026-05-01"}}));
  const models::Invoice before = load(id);
  // The second round edits what the first one saved, so a rounding difference that builds up from
  // save to save would show.
  for (int save_again = 0; save_again < 2; ++save_again) {
    Page form = browser.get("/invoices/" + std::to_string(id) + "/edit");
    ASSERT_EQ(200, form.status);
    ASSERT_TRUE(contains(form.body, "value=\"inclusive\" checked")) << "the form says the prices include GST";
    const std::vector<std::string> descriptions = input_values(form.body, "description");
    const std::vector<std::string> quantities = input_values(form.body, "quantity");
    const std::vector<std::string> prices = input_values(form.body, "unit_price");
    // The loop below reads the lists by the same index, so they have to be equally long.
    ASSERT_EQ(descriptions.size(), prices.size());
    EXPECT_EQ("10.00", prices[0]) << "shown as typed, GST included";
    Fields fields = {{"contact_id", std::to_string(customer)},
                     {"account_code", "4-1000"},
                     {"date", "2026-05-01"},
                     {"due_date", clock::format_iso(before.due_date)},
                     {"gst_inclusive", "inclusive"}};
    // Sends back each row that the form shows, in page order, as a browser would.
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
      fields.push_back({"description", descriptions[i]});
      fields.push_back({"quantity", quantities[i]});
      fields.push_back({"unit_price", prices[i]});
    }
    EXPECT_EQ(before.invoice_number + " updated.", act(browser, id, "update", fields));
    const models::Invoice after = load(id);
    // Compared as stored and without dec(), because a resave of the same input should give the
    // very same value.
    EXPECT_EQ(before.subtotal, after.subtotal);
    EXPECT_EQ(before.tax_amount, after.tax_amount);
    EXPECT_EQ(before.total, after.total);
    // The count must match before the lines are compared by index. It also shows that the resave
    // added or dropped none.
    ASSERT_EQ(before.lines.size(), after.lines.size());
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
      EXPECT_EQ(before.lines[i].unit_price, after.lines[i].unit_price) << i;
      EXPECT_EQ(before.lines[i].amount, after.lines[i].amount) << i;
    }
  }
}

// Follows a draft and a posted invoice with the same past due date. Just the posted one may turn
// OVERDUE or count towards what the customer owes.
TEST_F(DocumentScreens, OnlyPostedDocumentsBecomeOverdueOrCountAsOwed) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  const Fields late = {{"date", "2020-01-01"}, {"due_date", "2020-01-15"}};
  const long long draft = save(browser, "/invoices", document_form(customer, {{"Quote", "1", "100"}}, late));
  // The page is fetched before the status is read, because viewing a document can update its
  // stored status.
  Page view = browser.get("/invoices/" + std::to_string(draft));
  ASSERT_EQ(200, view.status);
  EXPECT_EQ(models::InvoiceStatus::DRAFT, load(draft).status) << "viewing a late draft leaves it a draft";
  EXPECT_FALSE(contains(view.body, ">Overdue<"));
  EXPECT_FALSE(contains(view.body, "overdue invoice"));
  EXPECT_TRUE(contains(browser.get("/contacts/" + std::to_string(customer)).body, "data-owed-to-you>$0.00<"));
  EXPECT_FALSE(contains(browser.get("/invoices?filter=overdue").body, "data-document=\""));
  // Older books may hold an unposted OVERDUE document: showing it puts it back to a draft.
  {
    // Writes the state straight into the database, as the forms offer no way to reach it. The
    // braces close the connection before the server is asked again.
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec("UPDATE invoices SET status = 'OVERDUE' WHERE id = " + std::to_string(draft));
  }
  // The request is made for its effect on the stored status, so the page itself is not looked at.
  browser.get("/invoices/" + std::to_string(draft) + "/print");
  EXPECT_EQ(models::InvoiceStatus::DRAFT, load(draft).status);

  const long long posted =
      save(browser, "/invoices",
           document_form(customer, {{"Work", "1", "100"}},
                         {{"date", "2020-01-01"}, {"due_date", "2020-01-15"}, {"post_now", "yes"}}));
  view = browser.get("/invoices/" + std::to_string(posted));
  // Became OVERDUE through the view just above.
  EXPECT_EQ(models::InvoiceStatus::OVERDUE, load(posted).status);
  EXPECT_TRUE(contains(view.body, "1 overdue invoice"));
  Page overdue = browser.get("/invoices?filter=overdue");
  EXPECT_TRUE(contains(overdue.body, "data-document=\"" + load(posted).invoice_number + "\""));
  // 100 plus 15 GST. The draft for the same amount is not in it, or the figure would be 230.
  EXPECT_TRUE(contains(overdue.body, "data-total-overdue>$115.00<"));
  EXPECT_TRUE(contains(browser.get("/contacts/" + std::to_string(customer)).body, "data-owed-to-you>$115.00<"));
  // Paid in full, it is no longer overdue: the next view makes it current again, then it stays PAID.
  act(browser, posted, "payment", {});
  EXPECT_EQ(models::InvoiceStatus::PAID, load(posted).status);
}

// Checks that a void document refuses editing, updating and posting, and that a document whose
// contact is gone can still be viewed but not saved without a real contact.
TEST_F(DocumentScreens, VoidDraftsAndMissingContactsAreRefusedClearly) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  const long long voided = save(browser, "/invoices", document_form(customer, {{"Quote", "1", "100"}}));
  // A draft has no ledger entry, yet voiding it gives the same message as voiding a posted
  // document.
  EXPECT_EQ(load(voided).invoice_number + " voided and reversed.", act(browser, voided, "void"));
  const std::string void_message = "This document is void, so it can no longer be edited. Create a new one instead.";
  Page edit = browser.get("/invoices/" + std::to_string(voided) + "/edit");
  EXPECT_EQ("/invoices/" + std::to_string(voided), edit.header("Location"));
  EXPECT_EQ(void_message, flash_of(browser.follow(edit)));
  EXPECT_EQ(void_message, act(browser, voided, "update", document_form(customer, {{"Changed", "1", "5"}})));
  // The refused update carried "Changed", so the old text shows that nothing was written.
  EXPECT_EQ("Quote", load(voided).lines.at(0).description);
  EXPECT_EQ("A voided document cannot be posted.", act(browser, voided, "post"));

  // A draft whose contact has gone (older books), and a contact number that names nobody.
  const long long other = add_contact(browser, "Gone Ltd");
  const long long orphan = save(browser, "/invoices", document_form(other, {{"Quote", "1", "100"}}));
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    // Leaves the draft pointing at a contact id that no longer exists.
    books.exec("DELETE FROM contacts WHERE id = " + std::to_string(other));  // foreign keys are off here
  }
  Page orphan_view = browser.get("/invoices/" + std::to_string(orphan));
  EXPECT_EQ(200, orphan_view.status);
  EXPECT_TRUE(contains(orphan_view.body, "no longer exists"));
  // The list includes the orphan as well, and one such document must not break it for the others.
  EXPECT_EQ(200, browser.get("/invoices").status);
  // The first id once existed and the second never did, and both must be refused alike.
  for (long long contact : {other, 999LL}) {
    // Posted directly, since this refusal leads to the edit form and act() expects the document's
    // page.
    Page update = browser.post("/invoices/" + std::to_string(orphan) + "/update",
                               document_form(contact, {{"Quote", "1", "120"}}));
    EXPECT_EQ("/invoices/" + std::to_string(orphan) + "/edit", update.header("Location"));
    EXPECT_EQ("Choose a customer or supplier for this document.", flash_of(browser.follow(update)));
  }
  std::string message;
  EXPECT_EQ(0, save(browser, "/invoices", document_form(999, {{"Quote", "1", "1"}}), &message));
  EXPECT_EQ("Choose a customer or supplier for this document.", message);
}

// Goes through the refusals of a new form, then lines with fields missing, posting a document
// worth nothing, missing documents and the accounts that each form offers.
TEST_F(DocumentScreens, FormRefusalsAndPostingNotes) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  // A form and the flash it must lead to. Each one breaks a single rule, so the message shows
  // which check stopped it.
  struct Case {
    Fields fields;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"contact_id", ""}, {"description", "A"}}, "Choose who the document is for."},
      {{{"contact_id", "abc"}, {"description", "A"}}, "Choose who the document is for."},
      {document_form(customer, {{"A", "1", "1"}}, {{"date", "2026-02-30"}}),
       "That is not a real invoice date. Check the date and try again."},
      {document_form(customer, {{"A", "1", "1"}}, {{"due_date", "soon"}}),
       "That is not a real due date. Check the date and try again."},
      {document_form(customer, {{"A", "1", "1"}}, {{"date", "2026-03-10"}, {"due_date", "2026-03-09"}}),
       "The due date cannot be before the invoice date."},
      {document_form(customer, {{" ", "1", "1"}}), "Add at least one line describing what you are charging for."},
      {document_form(customer, {{"A", "1", "1"}}, {{"account_code", "9-9999"}}),
       "There is no account called 9-9999. Choose an account from the list - it may have been archived since this page "
       "was opened."},
      {document_form(customer, {{"A", "1", "1"}}, {{"from_timesheet", "3"}}),
       "That timesheet is not ready to invoice."},
  };
  for (const Case& item : cases) {
    Page refused = browser.post("/invoices", item.fields);
    // These forms carry no form token, so the address has no draft to come back to.
    EXPECT_EQ("/invoices/new", refused.header("Location")) << item.message;
    EXPECT_EQ(item.message, flash_of(browser.follow(refused)));
  }
  // Checked once after the loop: a single stored document from any of the cases would show.
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM invoices"));

  // Three descriptions, two quantities: the third line counts one.
  const long long id = save(browser, "/invoices",
                            {{"contact_id", std::to_string(customer)},
                             {"description", "A"},
                             {"description", "B"},
                             {"description", "C"},
                             {"quantity", "2"},
                             {"quantity", "3"},
                             {"unit_price", "1"},
                             {"unit_price", "2"},
                             {"unit_price", "3"}});
  const models::Invoice three = load(id);
  ASSERT_EQ(3u, three.lines.size());
  // Quantities are paired by position, so 2 goes to A and 3 to B, and C is left with the default
  // of 1.
  EXPECT_EQ(1.0, three.lines[2].quantity);
  EXPECT_EQ(dec(11), dec(three.subtotal));  // 2 + 6 + 3

  std::string message;
  // Saving and posting are separate outcomes here: the document is stored and gets an id, but a
  // total of zero leaves nothing to post.
  const long long zero =
      save(browser, "/invoices", document_form(customer, {{"Free advice", "1", "0"}}, {{"post_now", "yes"}}), &message);
  EXPECT_EQ("Invoice " + load(zero).invoice_number +
                " saved. It is a draft: it adds up to nothing, so there is no entry to make in the ledger.",
            message);
  EXPECT_EQ(models::InvoiceStatus::DRAFT, load(zero).status);
  // On an update the same request leads back to the edit form instead, which is why act() is not
  // used.
  Page refused_post =
      browser.post("/invoices/" + std::to_string(zero) + "/update",
                   document_form(customer, {{"Free advice", "1", "0"}}, {{"reference", "PO-7"}, {"post_now", "yes"}}));
  EXPECT_EQ("/invoices/" + std::to_string(zero) + "/edit", refused_post.header("Location"));
  EXPECT_EQ(
      "This document adds up to nothing, so there is no entry to make in the ledger. Put a price on it, or keep "
      "it as a draft.",
      flash_of(browser.follow(refused_post)));
  // The changes are written even though the posting is refused, so the user loses nothing by
  // trying.
  EXPECT_EQ("PO-7", load(zero).reference) << "the edit stays saved";

  // The books hold far fewer documents than 999, so the id names none.
  for (std::string path : {"/invoices/999", "/invoices/999/edit", "/invoices/999/print"}) {
    Page missing = browser.get(path);
    EXPECT_EQ(404, missing.status) << path;
    EXPECT_TRUE(contains(missing.body, "That document does not exist")) << path;
  }

  Page bill_form = browser.get("/bills/new");
  EXPECT_TRUE(contains(bill_form.body, "value=\"6-9000\" selected"));
  EXPECT_TRUE(contains(bill_form.body, "value=\"1-2000\""));  // assets are offered on bills
  // Income accounts are not offered on a bill, and the invoice form below leaves out the expense
  // account in turn.
  EXPECT_FALSE(contains(bill_form.body, "value=\"4-1000\""));
  Page invoice_form = browser.get("/invoices/new");
  EXPECT_TRUE(contains(invoice_form.body, "value=\"4-1000\" selected"));
  EXPECT_FALSE(contains(invoice_form.body, "value=\"6-9000\""));
}

// Makes one document for each state the lists tell apart (a draft, a sent and a paid invoice, and
// a bill), then checks the lists, the outstanding total and the print views.
TEST_F(DocumentScreens, ListsFilterAndThePrintViewIsATaxInvoice) {
  Browser browser(server->port());
  const long long customer = add_contact(browser, "Aroha Ngata");
  const long long supplier = add_contact(browser, "Pipi Plumbing", "SUPPLIER");
  const long long draft = save(browser, "/invoices", document_form(customer, {{"Draft work", "1", "10"}}));
  const long long sent = save(browser, "/invoices",
                              document_form(customer, {{"Website design", "2", "450"}},
                                            {{"post_now", "yes"}, {"reference", "PO-77"}, {"notes", "Kia ora"}}));
  const long long paid =
      save(browser, "/invoices", document_form(customer, {{"Logo", "1", "100"}}, {{"post_now", "yes"}}));
  act(browser, paid, "payment", {});
  const long long bill =
      save(browser, "/bills", document_form(supplier, {{"Pipes", "1", "80"}}, {{"post_now", "yes"}}));
  // Read back because no dates are sent, so the year in the numbers is that of the day the test
  // runs.
  const std::string draft_no = load(draft).invoice_number, sent_no = load(sent).invoice_number,
                    paid_no = load(paid).invoice_number, bill_no = load(bill).invoice_number;

  // An address with the documents its list must show and those it must leave out. The plain
  // invoice list hides paid ones, and an unknown filter shows all invoices but no bills.
  struct Case {
    std::string path;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {"/invoices", {draft_no, sent_no}, {paid_no, bill_no}},
      {"/invoices?filter=draft", {draft_no}, {sent_no, paid_no}},
      {"/invoices?filter=paid", {paid_no}, {draft_no, sent_no}},
      {"/invoices?filter=everything", {draft_no, sent_no, paid_no}, {bill_no}},
      {"/bills", {bill_no}, {draft_no, sent_no, paid_no}},
  };
  for (const Case& item : cases) {
    Page page = browser.get(item.path);
    ASSERT_EQ(200, page.status) << item.path;
    for (const std::string& number : item.shown) {
      // The closing quote is part of the search, so a number cannot match the start of a longer
      // one.
      EXPECT_TRUE(contains(page.body, "data-document=\"" + number + "\"")) << item.path << " " << number;
    }
    for (const std::string& number : item.hidden) {
      EXPECT_FALSE(contains(page.body, "data-document=\"" + number + "\"")) << item.path << " " << number;
    }
  }
  // Two at 450 make 900, and GST of 135 brings that to 1,035. The draft and the paid invoice are
  // not counted.
  EXPECT_TRUE(contains(browser.get("/invoices").body, "data-total-outstanding>$1,035.00<"));
  // Newest first: the later document comes before the earlier one on the same date.
  Page all = browser.get("/invoices?filter=all");
  // Compares the places in the page. If the paid invoice were missing, find() would give the
  // largest value and the check would fail.
  EXPECT_LT(all.body.find("data-document=\"" + paid_no + "\""), all.body.find("data-document=\"" + draft_no + "\""));

  Page print = browser.get("/invoices/" + std::to_string(sent) + "/print");
  ASSERT_EQ(200, print.status);
  // The literals are made std::string because a braced list in a range-for needs one type, and
  // sent_no already is one.
  for (const std::string& text :
       {std::string("Tax invoice"), std::string("Tui Studio"), std::string("GST number <strong>123-456-789</strong>"),
        std::string("Aroha Ngata"), std::string("Wellington"), sent_no, std::string("Website design"),
        std::string("PO-77"), std::string("Kia ora"), std::string("$900.00"), std::string("data-print-gst>$135.00<"),
        std::string("data-print-total>$1,035.00<"), std::string("Payment due within 14 days."),
        std::string("Thank you for your business."), std::string("<style>")}) {
    EXPECT_TRUE(contains(print.body, text)) << text;
  }
  EXPECT_FALSE(contains(print.body, "class=\"sidebar\"")) << "a standalone document";
  EXPECT_FALSE(contains(print.body, "href=\"/static/css/quorva.css\"")) << "the stylesheet is inlined";
  // The kind comes from the document, not the path.
  EXPECT_TRUE(contains(browser.get("/bills/" + std::to_string(sent) + "/print").body, "Tax invoice"));
  // The same print address gives a bill its own title, and the party named on it is the supplier.
  Page bill_print = browser.get("/bills/" + std::to_string(bill) + "/print");
  EXPECT_TRUE(contains(bill_print.body, "<h1 class=\"doc-title\">Bill</h1>"));
  EXPECT_TRUE(contains(bill_print.body, "Pipi Plumbing"));
}

}  // namespace quorva::testing
