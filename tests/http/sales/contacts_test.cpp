// The customer and supplier screens over real HTTP: adding (also on the way back to a
// document form), the payment terms rules, searching, balances and archiving.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the flash message a page shows, or "" without one.
std::string flash_of(const Page& page) {
  const std::string start = "<p class=\"flash-message\">";
  std::size_t at = page.body.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  return page.body.substr(at, page.body.find("</p>", at) - at);
}

class ContactScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (temp.path / "books" / "quorva.db").string());
  }

  // Adds a contact through the form and returns its id (read from the return address).
  long long add_contact(Browser& browser, const std::string& name, const std::string& type = "CUSTOMER") {
    Page added = browser.post("/contacts", {{"name", name}, {"type", type}, {"return_to", "/contacts"}});
    const std::string location = added.header("Location");
    EXPECT_EQ(303, added.status) << added.body;
    return std::stoll(location.substr(location.find("contact_id=") + 11));
  }

  // Creates and posts an invoice or bill of one line of `price` (no GST: not registered).
  long long posted_document(Browser& browser, const std::string& base, long long contact, const std::string& price) {
    Page saved = browser.post(base, {{"contact_id", std::to_string(contact)},
                                     {"description", "Work"},
                                     {"quantity", "1"},
                                     {"unit_price", price},
                                     {"post_now", "yes"}});
    const std::string location = saved.header("Location");
    EXPECT_EQ(0u, location.rfind("/invoices/", 0)) << location;
    return std::stoll(location.substr(10));
  }

  std::string stored(long long id, const std::string& column) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(books, "SELECT " + column + " FROM contacts WHERE id = ?");
    query.bind(1, static_cast<int64_t>(id));
    return query.executeStep() ? query.getColumn(0).getString() : "(no contact)";
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<db::ConnectionPool> pool;
};

}  // namespace

TEST_F(ContactScreens, AddingReadsTermsTrimsTextAndReturnsSafely) {
  Browser browser(server->port());
  Page form = browser.get("/contacts/new?kind=supplier&return_to=/bills/new");
  ASSERT_EQ(200, form.status);
  EXPECT_TRUE(contains(form.body, "value=\"SUPPLIER\" checked"));
  EXPECT_TRUE(contains(form.body, "name=\"return_to\" value=\"/bills/new\""));
  EXPECT_TRUE(contains(form.body, "Someone you buy from or pay"));

  struct Case {
    std::string terms;
    std::string return_to;
    std::string location_start;  // "" means refused
    std::string flash;
    std::string stored_terms;
  };
  const std::vector<Case> cases = {
      {"30.9", "", "/contacts", "Kōwhai Ltd added.", "30"},
      {"soon", "//elsewhere.example/x", "/contacts", "Kōwhai Ltd added.", "14"},
      {"7", "https://elsewhere.example/", "/contacts", "Kōwhai Ltd added.", "7"},
      {"0", "/invoices/new?from=x", "/invoices/new?from=x&contact_id=", "Kōwhai Ltd added and selected.", "0"},
      {"60", "/bills/new", "/bills/new?contact_id=", "Kōwhai Ltd added and selected.", "60"},
      {"$1,000", "/bills/new", "", "Payment terms must be between 0 and 365 days.", ""},
      {"-1", "", "", "Payment terms must be between 0 and 365 days.", ""},
  };
  for (const Case& item : cases) {
    Page added = browser.post("/contacts", {{"name", "  Kōwhai Ltd "},
                                            {"type", "nonsense"},
                                            {"email", " a@b.nz "},
                                            {"payment_terms_days", item.terms},
                                            {"return_to", item.return_to}});
    ASSERT_EQ(303, added.status) << item.terms;
    const std::string location = added.header("Location");
    if (item.location_start.empty()) {
      // Refused, a contact added from a document form still knows the way back to it.
      EXPECT_EQ(item.return_to.empty() ? "/contacts/new" : "/contacts/new?kind=customer&return_to=/bills/new", location)
          << item.terms;
    } else {
      EXPECT_EQ(0u, location.rfind(item.location_start, 0)) << item.terms << " went to " << location;
    }
    const Page landed = browser.follow(added);
    EXPECT_EQ(item.flash, flash_of(landed)) << item.terms;
    if (item.location_start.empty() && !item.return_to.empty()) {
      EXPECT_TRUE(contains(landed.body, "name=\"return_to\" value=\"/bills/new\"")) << item.terms;
    }
    if (item.location_start.find("contact_id=") != std::string::npos) {
      const long long id = std::stoll(location.substr(location.find("contact_id=") + 11));
      EXPECT_EQ(item.stored_terms, stored(id, "payment_terms_days"));
      EXPECT_EQ("Kōwhai Ltd", stored(id, "name"));
      EXPECT_EQ("a@b.nz", stored(id, "email"));
      EXPECT_EQ("CUSTOMER", stored(id, "type"));
    }
  }
  SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(5, books.execAndGet("SELECT COUNT(*) FROM contacts").getInt()) << "refusals store nothing";

  // A name of only blanks is stored empty; a missing name is the missing-field page.
  const long long blank = add_contact(browser, "   ");
  EXPECT_EQ("", stored(blank, "name"));
  EXPECT_EQ(400, browser.post("/contacts", {{"type", "CUSTOMER"}}).status);
}

TEST_F(ContactScreens, ListSearchesAndFiltersByKind) {
  Browser browser(server->port());
  add_contact(browser, "Zed Supplies", "SUPPLIER");
  add_contact(browser, "aroha ngata", "CUSTOMER");
  add_contact(browser, "Both Ways", "BOTH");
  add_contact(browser, "Mere", "CUSTOMER");

  struct Case {
    std::string query;
    std::vector<std::string> shown;  // in order
  };
  const std::vector<Case> cases = {
      {"", {"Both Ways", "Mere", "Zed Supplies", "aroha ngata"}},  // plain byte order
      {"?kind=customers", {"Both Ways", "Mere", "aroha ngata"}},
      {"?kind=suppliers", {"Both Ways", "Zed Supplies"}},
      {"?q=AROHA", {"aroha ngata"}},
      {"?q=%20e%20&kind=customers", {"Mere"}},
      {"?q=_ed", {"Zed Supplies"}},  // a typed _ is a wildcard in the search
  };
  for (const Case& item : cases) {
    Page page = browser.get("/contacts" + item.query);
    ASSERT_EQ(200, page.status) << item.query;
    std::size_t last = 0;
    std::size_t shown = 0;
    for (std::string name : {"Both Ways", "Mere", "Zed Supplies", "aroha ngata"}) {
      const bool expected = std::find(item.shown.begin(), item.shown.end(), name) != item.shown.end();
      const std::size_t at = page.body.find(">" + name + "</a>");
      EXPECT_EQ(expected, at != std::string::npos) << item.query << " " << name;
      if (at != std::string::npos) {
        EXPECT_LT(last, at) << item.query << " " << name << " is out of order";
        last = at;
        ++shown;
      }
    }
    EXPECT_EQ(item.shown.size(), shown) << item.query;
  }
}

TEST_F(ContactScreens, BalancesArchivingAndMissingContacts) {
  Browser browser(server->port());
  const long long supplier = add_contact(browser, "Pipi Plumbing", "SUPPLIER");
  const long long drafts_only = add_contact(browser, "Drafts Only", "CUSTOMER");
  // A supplier with an invoice: the list shows nothing owed to you, the view the real balance.
  posted_document(browser, "/invoices", supplier, "1500");
  posted_document(browser, "/bills", supplier, "200");

  Page list = browser.get("/contacts");
  const std::size_t row = list.body.find("data-contact-id=\"" + std::to_string(supplier) + "\"");
  ASSERT_NE(std::string::npos, row);
  const std::string supplier_row = list.body.substr(row, list.body.find("</tr>", row) - row);
  EXPECT_FALSE(contains(supplier_row, "$1,500.00")) << supplier_row;
  EXPECT_TRUE(contains(supplier_row, "$200.00")) << supplier_row;

  Page view = browser.get("/contacts/" + std::to_string(supplier));
  ASSERT_EQ(200, view.status);
  EXPECT_TRUE(contains(view.body, "data-owed-to-you>$1,500.00<"));
  EXPECT_TRUE(contains(view.body, "data-you-owe>$200.00<"));

  Page refused = browser.post("/contacts/" + std::to_string(supplier) + "/archive", {});
  EXPECT_EQ("/contacts/" + std::to_string(supplier), refused.header("Location"));
  EXPECT_EQ("$1,700.00 is still outstanding on this contact - settle or void those documents first.",
            flash_of(browser.follow(refused)));
  EXPECT_EQ("1", stored(supplier, "is_active"));

  // Drafts and void documents owe nothing: the contact archives.
  Page draft = browser.post("/invoices", {{"contact_id", std::to_string(drafts_only)},
                                          {"description", "Quote"},
                                          {"unit_price", "80"},
                                          {"date", "2020-01-01"},
                                          {"due_date", "2020-01-02"}});
  ASSERT_EQ(303, draft.status);
  const long long cancelled = posted_document(browser, "/invoices", drafts_only, "90");
  Page voided = browser.post("/invoices/" + std::to_string(cancelled) + "/void", {});
  EXPECT_EQ(" voided and reversed.", flash_of(browser.follow(voided)).substr(12));
  Page archived = browser.post("/contacts/" + std::to_string(drafts_only) + "/archive", {});
  EXPECT_EQ("/contacts", archived.header("Location"));
  EXPECT_EQ("Drafts Only archived.", flash_of(browser.follow(archived)));
  EXPECT_EQ("0", stored(drafts_only, "is_active"));
  EXPECT_FALSE(contains(browser.get("/contacts").body, "Drafts Only"));
  EXPECT_EQ(200, browser.get("/contacts/" + std::to_string(drafts_only)).status) << "still opens by its address";
  // Offered again on a document form only when handed back by id.
  EXPECT_FALSE(contains(browser.get("/invoices/new").body, "Drafts Only"));
  EXPECT_TRUE(contains(browser.get("/invoices/new?contact_id=" + std::to_string(drafts_only)).body,
                       "value=\"" + std::to_string(drafts_only) + "\" selected>Drafts Only"));

  // Editing keeps a type the form does not name, and stores terms without the range check.
  Page updated = browser.post("/contacts/" + std::to_string(supplier) + "/update",
                              {{"name", "Pipi Plumbing"}, {"type", "odd"}, {"payment_terms_days", "400"}});
  EXPECT_EQ("/contacts/" + std::to_string(supplier), updated.header("Location"));
  EXPECT_EQ("Contact updated.", flash_of(browser.follow(updated)));
  EXPECT_EQ("SUPPLIER", stored(supplier, "type"));
  EXPECT_EQ("400", stored(supplier, "payment_terms_days"));

  for (std::string path : {"/contacts/999", "/contacts/999/edit"}) {
    Page missing = browser.get(path);
    EXPECT_EQ(404, missing.status) << path;
    EXPECT_TRUE(contains(missing.body, "Contact not found")) << path;
  }
  EXPECT_EQ(404, browser.post("/contacts/999/archive", {}).status);
  EXPECT_EQ(404, browser.post("/contacts/999/update", {{"name", "x"}}).status);
}

}  // namespace quorva::testing
