// The invoice and bill forms over real HTTP as a browser without script uses them: a form sent
// twice saves one document and leads the second send to it; what was typed comes back after a
// refusal and after a detour to add a contact; an unchanged due date follows the invoice date.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <regex>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/sales/invoice.hpp"
#include "server_process.hpp"
#include "web/http.hpp"

namespace quorva::testing {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The value of the input named `name` (the first of them), as the page writes it.
std::string input_value(const Page& page, const std::string& name, int nth = 0) {
  // The name goes into the pattern unescaped, so it must hold no regex characters. The input has
  // to write name before value, and [^>]* keeps a match inside one tag. The text comes back as the
  // HTML has it, entities included.
  const std::regex input("<input[^>]*name=\"" + name + "\"[^>]*value=\"([^\"]*)\"");
  auto it = std::sregex_iterator(page.body.begin(), page.body.end(), input);
  for (int i = 0; i < nth && it != std::sregex_iterator(); ++i) ++it;
  return it == std::sregex_iterator() ? "<none>" : (*it)[1].str();
}

// The contact the form's select has chosen ("" when none).
std::string chosen_contact(const Page& page) {
  // The delimiter re is needed because the pattern itself holds )" and would otherwise end the
  // literal. Digits alone must fill the value, so a selected account such as 4-1000 is not taken
  // for a contact.
  static const std::regex chosen(R"re(<option value="(\d+)" selected>)re");
  std::smatch match;
  return std::regex_search(page.body, match, chosen) ? match[1].str() : "";
}

// Gives the id from a redirect to a saved document, or 0 for other addresses. "/invoices/12" gives
// 12, while "/invoices/new?draft=..." gives 0, which is how the tests tell a save from a refusal.
long long id_in(const std::string& location) {
  static const std::regex document(R"(^/invoices/(\d+)$)");
  std::smatch match;
  return std::regex_match(location, match, document) ? std::stoll(match[1].str()) : 0;
}

// Gives each test its own books directory, server and customer, since gtest builds a new fixture
// per test. Tests act through the browser and then check the stored result with load() and
// count(), which read the database file beside the server.
class DocumentForms : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    browser = std::make_unique<Browser>(server->port());
    {
      // The braces end the unit of work before the contact is posted, so the test holds none open
      // while the server handles that request.
      db::UnitOfWork unit(*pool);
      settings::set(unit, "gst_registered", "true");
      // The due date test counts with these 14 days: 1 March gives 15 March.
      settings::set(unit, "invoice_due_days", "14");
    }
    customer = add_contact("Aroha Ngata");
  }

  // Creates the contact through the contact form and reads its id from the redirect, which must
  // carry contact_id= in its address.
  long long add_contact(const std::string& name) {
    Page added = browser->post("/contacts", {{"name", name}, {"type", "CUSTOMER"}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    // 11 is the length of "contact_id=". The number ends at the first character that is not a
    // digit.
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // The form as a browser sends it back: its hidden fields and dates as the page wrote them,
  // then the fields given (the lines and anything typed over).
  Fields form_fields(const Page& form, const Fields& typed) {
    // The shown dates go back beside the current ones, so the server can compare what it wrote
    // with what the user left in the fields.
    Fields fields = {{"form_token", input_value(form, "form_token")},
                     {"date_shown", input_value(form, "date_shown")},
                     {"due_date_shown", input_value(form, "due_date_shown")}};
    // A date typed by the test replaces the one on the page. Adding both would send two values
    // under one name.
    bool has_date = false, has_due = false;
    for (const auto& [name, value] : typed) {
      has_date = has_date || name == "date";
      has_due = has_due || name == "due_date";
    }
    if (!has_date) fields.push_back({"date", input_value(form, "date")});
    if (!has_due) fields.push_back({"due_date", input_value(form, "due_date")});
    // The typed fields keep their order, because the repeated description, quantity and unit_price
    // fields are matched into lines by position.
    fields.insert(fields.end(), typed.begin(), typed.end());
    return fields;
  }

  // Follows a redirect to the contact form. The test client reads the Location percent-decoded;
  // a browser sends it on as it came, return_to encoded.
  Page follow_to_contact_form(const Page& redirect) {
    const std::string location = redirect.header("Location");
    const std::size_t query = location.find("return_to=");
    if (query == std::string::npos) return browser->follow(redirect);
    // 10 is the length of "return_to=". All that follows it is taken as its value, so return_to
    // must be the last parameter. Encoding it keeps its own ? and = from being read as part of the
    // outer address.
    return browser->get(location.substr(0, query + 10) + web::url_encode(location.substr(query + 10)));
  }

  // Opens a read-only connection for each call, so it sees what has been committed and cannot
  // change the books. The query must yield a row, as COUNT(*) does even when nothing matches.
  long long count(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    return books.execAndGet(sql).getInt64();
  }

  models::Invoice load(long long id) {
    db::UnitOfWork unit(*pool);
    // An id that names no document makes value() throw, which fails the test at once.
    return models::load_invoice(unit, id).value();
  }

  // Declared first and so destroyed last: the browser, the pool and the server are gone before the
  // directory that holds their files.
  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<Browser> browser;
  long long customer = 0;
};

}  // namespace

// Runs the double send for an invoice and a bill, then checks that a refused send leaves the token
// usable.
TEST_F(DocumentForms, AFormSentTwiceSavesOnceAndLeadsToWhatItMade) {
  for (const std::string base : {"/invoices", "/bills"}) {
    const Page form = browser->get(base + "/new");
    ASSERT_EQ(200, form.status);
    ASSERT_EQ(32u, input_value(form, "form_token").size());
    EXPECT_NE(input_value(form, "form_token"), input_value(browser->get(base + "/new"), "form_token"))
        << "every form gets a token of its own";
    const Fields fields = form_fields(form, {{"contact_id", std::to_string(customer)},
                                             {"description", "Website design"},
                                             {"quantity", "2"},
                                             {"unit_price", "450"},
                                             {"post_now", "yes"}});
    // Bills are stored in the invoices table too, so the second round starts from 1 and has to
    // compare with a count taken beforehand.
    const long long before = count("SELECT COUNT(*) FROM invoices");
    const Page first = browser->post(base, fields);
    // A saved bill also leads to /invoices/ and its id, so id_in() serves both rounds.
    const long long id = id_in(first.header("Location"));
    ASSERT_NE(0, id) << first.header("Location");
    const std::string number = load(id).invoice_number;

    // Back, then save again: no second document, and the answer leads to the first.
    const Page again = browser->post(base, fields);
    EXPECT_EQ(303, again.status);
    EXPECT_EQ("/invoices/" + std::to_string(id), again.header("Location"));
    const PageFlash flash = flash_on(browser->follow(again));
    EXPECT_EQ("warning", flash.level);
    EXPECT_EQ((base == "/bills" ? "Bill " : "Invoice ") + number +
                  " was already saved from this form, so it was not saved a second time.",
              flash.message);
    EXPECT_EQ(before + 1, count("SELECT COUNT(*) FROM invoices")) << base;
    // The first send posted the document because of post_now. A second entry here would mean that
    // the repeat had reached the ledger.
    EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE source_invoice_id = " + std::to_string(id)))
        << "posted once";
  }

  // A refusal does not use the token up: the form put right saves.
  const Page form = browser->get("/invoices/new");
  const Page refused = browser->post(
      "/invoices",
      form_fields(form, {{"contact_id", std::to_string(customer)}, {"description", "Hosting"}, {"unit_price", "ten"}}));
  EXPECT_EQ("error", flash_on(browser->follow(refused)).level);
  // Built from the same page as the refused send, so it carries the same token.
  const Page saved = browser->post(
      "/invoices",
      form_fields(form, {{"contact_id", std::to_string(customer)}, {"description", "Hosting"}, {"unit_price", "10"}}));
  EXPECT_NE(0, id_in(saved.header("Location"))) << saved.header("Location");
  // One invoice and one bill from the loop and the corrected Hosting invoice make 3. Neither the
  // repeats nor the refusal added one.
  EXPECT_EQ(3, count("SELECT COUNT(*) FROM invoices"));
}

TEST_F(DocumentForms, WhatWasTypedComesBackAfterARefusal) {
  const Page form = browser->get("/invoices/new");
  const std::string token = input_value(form, "form_token");
  // Repeating the three line fields makes two lines. The price "12.5x" on the second is what gets
  // the form refused.
  const Fields typed = {{"contact_id", std::to_string(customer)},
                        {"reference", "PO-77"},
                        {"description", "Website design"},
                        {"quantity", "2"},
                        {"unit_price", "450"},
                        {"description", "Hosting, first year"},
                        {"quantity", "1"},
                        {"unit_price", "12.5x"},
                        {"notes", "Thanks & see you"},
                        {"gst_inclusive", "inclusive"}};
  const Page refused = browser->post("/invoices", form_fields(form, typed));
  EXPECT_EQ("/invoices/new?draft=" + token, refused.header("Location"));
  const Page back = browser->follow(refused);
  EXPECT_EQ("Line 2: the price is not a number.", flash_on(back).message);
  EXPECT_EQ(std::to_string(customer), chosen_contact(back));
  EXPECT_EQ("PO-77", input_value(back, "reference"));
  EXPECT_EQ("Website design", input_value(back, "description", 0));
  EXPECT_EQ("2", input_value(back, "quantity", 0));
  EXPECT_EQ("450", input_value(back, "unit_price", 0));
  EXPECT_EQ("Hosting, first year", input_value(back, "description", 1));
  EXPECT_EQ("12.5x", input_value(back, "unit_price", 1)) << "shown as typed, to be put right";
  EXPECT_EQ("", input_value(back, "description", 2)) << "then a blank line";
  // The typed & must come back escaped, or the page would hold broken HTML.
  EXPECT_TRUE(contains(back.body, ">Thanks &amp; see you</textarea>"));
  EXPECT_TRUE(contains(back.body, "value=\"inclusive\" checked"));
  EXPECT_EQ(token, input_value(back, "form_token")) << "still the same form";
  EXPECT_EQ(0, count("SELECT COUNT(*) FROM invoices"));

  // A made-up or foreign draft in the address is a fresh form.
  const Page other = browser->get("/bills/new?draft=" + token);
  EXPECT_EQ("", input_value(other, "description", 0));
  EXPECT_NE(token, input_value(other, "form_token"));

  // The edit form keeps its typing the same way, also when no contact is chosen.
  const long long draft = id_in(
      browser
          ->post("/invoices", form_fields(browser->get("/invoices/new"), {{"contact_id", std::to_string(customer)},
                                                                          {"description", "Quote"},
                                                                          {"unit_price", "100"}}))
          .header("Location"));
  ASSERT_NE(0, draft);
  const std::string edit_path = "/invoices/" + std::to_string(draft) + "/edit";
  for (const std::string& contact : {std::to_string(customer), std::string()}) {
    // Loaded afresh in each round, because the redirect is checked against the token of this very
    // page.
    const Page edit = browser->get(edit_path);
    const Page refused_edit = browser->post(
        "/invoices/" + std::to_string(draft) + "/update",
        form_fields(edit, {{"contact_id", contact}, {"description", "Quote, revised"}, {"unit_price", "-5"}}));
    EXPECT_EQ(edit_path + "?draft=" + input_value(edit, "form_token"), refused_edit.header("Location")) << contact;
    const Page back_to_edit = browser->follow(refused_edit);
    EXPECT_EQ("Quote, revised", input_value(back_to_edit, "description")) << contact;
    EXPECT_EQ("-5", input_value(back_to_edit, "unit_price")) << contact;
  }
  // Both refused updates carried "Quote, revised", so the old text shows that neither reached the
  // database.
  EXPECT_EQ("Quote", load(draft).lines.at(0).description) << "nothing refused was written";
}

// Follows the whole detour: bill form, contact form, one refusal there, contact saved, and back to
// the bill with its typing kept.
TEST_F(DocumentForms, AddingAContactMidFormComesBackWithTheLinesAndTheContactChosen) {
  const Page form = browser->get("/bills/new");
  const std::string token = input_value(form, "form_token");
  const Page detour = browser->post("/bills/new/contact", form_fields(form, {{"contact_id", ""},
                                                                             {"reference", "INV-4411"},
                                                                             {"description", "Copper pipe"},
                                                                             {"quantity", "3"},
                                                                             {"unit_price", "19.99"}}));
  EXPECT_EQ(303, detour.status);
  const std::string to_contacts = detour.header("Location");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(0u, to_contacts.rfind("/contacts/new?kind=supplier&return_to=", 0)) << to_contacts;
  const Page contact_form = follow_to_contact_form(detour);
  const std::string return_to = input_value(contact_form, "return_to");
  EXPECT_EQ("/bills/new?draft=" + token, return_to);

  // The contact form refuses once, and still knows the way back.
  const Page refused = browser->post(
      "/contacts",
      {{"name", "Pipi Plumbing"}, {"type", "SUPPLIER"}, {"payment_terms_days", "400"}, {"return_to", return_to}});
  // The refused contact form must carry return_to through its own redirect, or the typed bill
  // could not be reached again.
  EXPECT_EQ(return_to, input_value(follow_to_contact_form(refused), "return_to"));

  const Page added =
      browser->post("/contacts", {{"name", "Pipi Plumbing"}, {"type", "SUPPLIER"}, {"return_to", return_to}});
  const std::string location = added.header("Location");
  // The contact is added with & because the return address already has a query.
  EXPECT_EQ(0u, location.rfind("/bills/new?draft=" + token + "&contact_id=", 0)) << location;
  const Page back = browser->follow(added);
  EXPECT_EQ("Pipi Plumbing added and selected.", flash_on(back).message);
  // Compares everything after contact_id= with the selected option, so the id must end the
  // address.
  EXPECT_EQ(location.substr(location.find("contact_id=") + 11), chosen_contact(back));
  EXPECT_EQ("INV-4411", input_value(back, "reference"));
  EXPECT_EQ("Copper pipe", input_value(back, "description"));
  EXPECT_EQ("3", input_value(back, "quantity"));
  EXPECT_EQ("19.99", input_value(back, "unit_price"));
}

// Checks the due date on new invoices, on an edit and after a refusal.
TEST_F(DocumentForms, AnUnchangedDueDateFollowsTheInvoiceDate) {
  struct Case {
    std::string date;
    std::string due_date;  // "shown": sent back as the form showed it
    std::string stored_due;
  };
  const Page first = browser->get("/invoices/new");
  const std::string shown = input_value(first, "due_date_shown");
  // On a fresh form the two are equal. Sending them back equal is what marks the due date as
  // unchanged.
  ASSERT_EQ(shown, input_value(first, "due_date"));
  const std::vector<Case> cases = {
      {"2026-03-01", "shown", "2026-03-15"},       // moved with the date, 14 days on
      {"2026-03-01", "2026-03-20", "2026-03-20"},  // changed by the user: kept
      {"2026-03-01", "2026-03-15", "2026-03-15"},  // what the script sets when it follows
      {"2026-03-01", "", "2026-03-15"},            // emptied: the business default
  };
  for (const Case& item : cases) {
    const Page form = browser->get("/invoices/new");
    const std::string due = item.due_date == "shown" ? input_value(form, "due_date") : item.due_date;
    // Both dates are given here, so form_fields() adds neither from the page.
    const Page saved = browser->post("/invoices", form_fields(form, {{"contact_id", std::to_string(customer)},
                                                                     {"description", "Work"},
                                                                     {"unit_price", "10"},
                                                                     {"date", item.date},
                                                                     {"due_date", due}}));
    const long long id = id_in(saved.header("Location"));
    ASSERT_NE(0, id) << item.due_date << " " << saved.header("Location");
    EXPECT_EQ(item.stored_due, clock::format_iso(load(id).due_date)) << item.due_date;
  }

  // Editing keeps the days between the two dates: 1 March due 20 March, moved to 5 March.
  const long long id = id_in(
      browser
          ->post("/invoices", form_fields(browser->get("/invoices/new"), {{"contact_id", std::to_string(customer)},
                                                                          {"description", "Work"},
                                                                          {"date", "2026-03-01"},
                                                                          {"due_date", "2026-03-20"}}))
          .header("Location"));
  const Page edit = browser->get("/invoices/" + std::to_string(id) + "/edit");
  EXPECT_EQ("2026-03-01", input_value(edit, "date_shown"));
  // No due date is typed, so 20 March goes back as shown. The 19 days between the dates are kept,
  // and 5 March gives 24 March, not the 19 March that 14 days would give.
  browser->post(
      "/invoices/" + std::to_string(id) + "/update",
      form_fields(edit, {{"contact_id", std::to_string(customer)}, {"description", "Work"}, {"date", "2026-03-05"}}));
  EXPECT_EQ("2026-03-24", clock::format_iso(load(id).due_date));

  // A refused form comes back still following, from the date typed.
  const Page form = browser->get("/invoices/new");
  const Page refused = browser->post("/invoices", form_fields(form, {{"contact_id", std::to_string(customer)},
                                                                     {"description", "Work"},
                                                                     {"unit_price", "x"},
                                                                     {"date", "2026-06-10"}}));
  const Page back = browser->follow(refused);
  EXPECT_EQ("2026-06-10", input_value(back, "date"));
  EXPECT_EQ("2026-06-24", input_value(back, "due_date"));
  // The shown value moves along with the due date: 10 June and 14 days is 24 June. If it stayed
  // behind, the next send would look as if the user had changed the due date.
  EXPECT_EQ("2026-06-24", input_value(back, "due_date_shown"));
}

}  // namespace quorva::testing
