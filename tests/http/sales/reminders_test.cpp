// The reminder letter over real HTTP: its tone by days overdue, counted from today, the
// part-payment line, the payment instructions taken from the invoice terms and footer, the
// greeting and signature, letters for documents with nothing owing, bills, and escaping.

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "document_books.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ReminderLetters : public DocumentBooks {
 protected:
  // Posts an invoice of $115.00 due `due_in` days from today (negative: in the past); returns its id.
  long long invoice_due_in(long days) {
    const clock::Date today = clock::today();
    const clock::Date due = clock::add_days(today, days);
    const clock::Date date = days < 0 ? due : today;
    Page saved = browser->post("/invoices", {{"contact_id", contact},
                                             {"date", clock::format_iso(date)},
                                             {"due_date", clock::format_iso(due)},
                                             {"account_code", "4-1000"},
                                             {"post_now", "yes"},
                                             {"description", "Consulting"},
                                             {"quantity", "1"},
                                             {"unit_price", "100"}});
    EXPECT_EQ(303, saved.status) << saved.body;
    const std::string location = saved.header("Location");
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  Page letter(long long id) { return browser->get("/invoices/" + std::to_string(id) + "/reminder"); }

  static std::string date_text(long days, const char* pattern) {
    return clock::format_pattern(clock::DateTime{clock::add_days(clock::today(), days)}, pattern);
  }
};

TEST_F(ReminderLetters, TheToneStepsUpWithLateness) {
  struct Case {
    long due_in;
    std::string stage;
    std::string heading;
    std::string subject;
    std::string sentence;
  };
  const std::string owing = "$115.00";
  auto due_long = [](long days) { return date_text(days, "%d %B %Y"); };
  const std::vector<Case> cases = {
      {5, "early", "Before it is due", "Upcoming: {n}, due " + date_text(5, "%d %b %Y"),
       "A quick note that {n} for $115.00 is due on " + due_long(5) + ", which is 5 days away."},
      {1, "early", "Before it is due", "Upcoming: {n}, due " + date_text(1, "%d %b %Y"),
       "A quick note that {n} for $115.00 is due on " + due_long(1) + ", which is 1 day away."},
      {0, "early", "Before it is due", "Upcoming: {n}, due " + date_text(0, "%d %b %Y"), "which is 0 days away."},
      {-1, "nudge", "Friendly reminder", "Reminder: {n} - " + owing,
       "{n} for $115.00 was due on " + due_long(-1) + " and I have no payment recorded yet."},
      {-7, "nudge", "Friendly reminder", "Reminder: {n} - " + owing, "Could you let me know when it will be paid?"},
      {-8, "firm", "Second reminder", "Second reminder: {n} is 8 days overdue",
       "{n} for $115.00 was due on " + due_long(-8) + ", so it is now 8 days overdue."},
      {-28, "firm", "Second reminder", "Second reminder: {n} is 28 days overdue", "we can work out a payment plan."},
      {-29, "final", "Final notice", "Final notice: {n} is 29 days overdue",
       "{n} for $115.00 was due on " + due_long(-29) + " and is now 29 days overdue."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due_in);
    const long long id = invoice_due_in(c.due_in);
    Page page = letter(id);
    ASSERT_EQ(200, page.status) << page.body;
    const std::string number = "INV-" + std::to_string(static_cast<int>(clock::today().year())) + "-";
    auto with_number = [&](std::string text) {
      const std::size_t at = text.find("{n}");
      if (at == std::string::npos) return text;
      // The number is the one on the invoice page.
      const std::string body = browser->get("/invoices/" + std::to_string(id)).body;
      const std::size_t found = body.find(number);
      return text.replace(at, 3, body.substr(found, number.size() + 3));
    };
    EXPECT_TRUE(contains(page.body, "data-stage=\"" + c.stage + "\"")) << c.stage;
    EXPECT_TRUE(contains(page.body, "<h1>" + c.heading)) << c.heading;
    EXPECT_TRUE(contains(page.body, with_number(c.subject))) << with_number(c.subject);
    EXPECT_TRUE(contains(page.body, with_number(c.sentence))) << with_number(c.sentence);
    EXPECT_TRUE(contains(page.body, "<p class=\"\">Kia ora Aroha Ngata,</p>"));
  }
}

TEST_F(ReminderLetters, PartPaymentsTermsGreetingAndSignature) {
  set("invoice_payment_terms", "Payment due within 14 days.\nPlease pay into account 12-3456-7890123-00");
  set("invoice_footer",
      "Thank you for your business.\nUse the invoice number as your reference\n"
      "Payment due within 14 days.");
  const long long id = invoice_due_in(-10);
  ASSERT_EQ(303, browser->post("/invoices/" + std::to_string(id) + "/payment", {{"amount", "50"}}).status);
  Page page = letter(id);
  EXPECT_TRUE(
      contains(page.body, "You have already paid $50.00, which is recorded. The amount outstanding is $65.00."));
  EXPECT_TRUE(contains(page.body, "for $65.00 was due on"));
  EXPECT_TRUE(contains(page.body, "Payment terms on your invoices:"));
  EXPECT_TRUE(contains(page.body, "reminder-indent\">  Payment due within 14 days.</p>"));
  EXPECT_TRUE(contains(page.body, "reminder-indent\">  Please pay into account 12-3456-7890123-00</p>"));
  EXPECT_TRUE(contains(page.body, "reminder-indent\">  Use the invoice number as your reference</p>"));
  EXPECT_FALSE(contains(page.body, "Thank you for your business.")) << "a friendly footer stays out";
  EXPECT_EQ(1u, [&] {
    std::size_t n = 0;
    const std::string shown = "reminder-indent\">  Payment due within";
    for (std::size_t at = page.body.find(shown); at != std::string::npos; at = page.body.find(shown, at + 1)) ++n;
    return n;
  }()) << "each instruction once";
  EXPECT_TRUE(contains(page.body, "<p class=\"\">your business</p>")) << "signed without a company name";

  set("company_name", "Kōwhai Design");
  Page signed_page = letter(id);
  EXPECT_TRUE(contains(signed_page.body, "<p class=\"\">Kōwhai Design</p>"));
  EXPECT_TRUE(contains(signed_page.body, "<p class=\"\">Ngā mihi</p>"));
}

TEST_F(ReminderLetters, EveryTypedTextIsEscaped) {
  Page added = browser->post("/contacts", {{"name", "<b>Bold</b> & Sons"},
                                           {"company_name", "\"Quoted\" <i>Ltd</i>"},
                                           {"email", "a@b.nz"},
                                           {"type", "CUSTOMER"},
                                           {"return_to", "/contacts"}});
  contact = added.header("Location").substr(added.header("Location").find("contact_id=") + 11);
  set("company_name", "<script>alert(1)</script>");
  set("invoice_payment_terms", "Pay to <u>bank</u> account 01-02");
  const long long id = invoice_due_in(-3);
  Page page = letter(id);
  ASSERT_EQ(200, page.status);
  EXPECT_FALSE(contains(page.body, "<b>Bold</b>"));
  EXPECT_FALSE(contains(page.body, "<i>Ltd</i>"));
  EXPECT_FALSE(contains(page.body, "<script>alert(1)</script>"));
  EXPECT_FALSE(contains(page.body, "<u>bank</u>"));
  EXPECT_TRUE(
      contains(page.body, "Kia ora &lt;b&gt;Bold&lt;/b&gt; &amp; Sons (&#34;Quoted&#34; &lt;i&gt;Ltd&lt;/i&gt;),"));
  EXPECT_TRUE(contains(page.body, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(contains(page.body, "Pay to &lt;u&gt;bank&lt;/u&gt; account 01-02"));
}

TEST_F(ReminderLetters, NothingOwingAndBills) {
  const long long paid = invoice_due_in(-3);
  ASSERT_EQ(303, browser->post("/invoices/" + std::to_string(paid) + "/payment", {}).status);
  Page paid_page = letter(paid);
  EXPECT_EQ(200, paid_page.status);
  EXPECT_TRUE(contains(paid_page.body, "data-nothing-owing"));
  EXPECT_TRUE(contains(paid_page.body, "is paid in full"));

  const long long voided = invoice_due_in(-3);
  ASSERT_EQ(303, browser->post("/invoices/" + std::to_string(voided) + "/void", {}).status);
  Page void_page = letter(voided);
  EXPECT_EQ(200, void_page.status);
  EXPECT_TRUE(contains(void_page.body, "is void, so nothing is owed on it."));

  const long long owing = invoice_due_in(-3);
  EXPECT_FALSE(contains(letter(owing).body, "data-nothing-owing"));
  EXPECT_TRUE(contains(browser->get("/invoices/" + std::to_string(owing)).body, "data-reminder-link"));

  const long long bill = post("/bills", {{{"Stationery", "1", "20"}}}, false, "6-9000");
  Page refused = browser->get("/invoices/" + std::to_string(bill) + "/reminder");
  EXPECT_EQ(404, refused.status);
  EXPECT_TRUE(contains(refused.body, "Reminders are for invoices you have sent"));
  EXPECT_FALSE(contains(browser->get("/invoices/" + std::to_string(bill)).body, "data-reminder-link"));
  EXPECT_EQ(404, browser->get("/invoices/99999/reminder").status);
}

}  // namespace

}  // namespace quorva::testing
