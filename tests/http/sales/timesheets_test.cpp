// The timesheet screens over real HTTP: hours typed or worked out from times, the refusals of
// the form, the way through submit and approve, and invoicing an approved timesheet exactly
// once, for its own customer, with the timesheet marked in the same transaction.

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "document_books.hpp"
#include "models/sales/timesheet.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One day of the form: date, start, end, hours, description.
struct Day {
  std::string date, start, end, hours, description;
};

class TimesheetScreens : public DocumentBooks {
 protected:
  Fields sheet(const std::string& rate, const std::vector<Day>& days, const std::string& who = "") {
    Fields fields = {{"contact_id", who.empty() ? contact : who},
                     {"month_start", "2026-07-01"},
                     {"hourly_rate", rate},
                     {"notes", "July work"}};
    for (const Day& day : days) {
      fields.push_back({"entry_date", day.date});
      fields.push_back({"entry_start", day.start});
      fields.push_back({"entry_end", day.end});
      fields.push_back({"entry_hours", day.hours});
      fields.push_back({"entry_desc", day.description});
    }
    return fields;
  }

  // Saves a timesheet and returns its id.
  long long save(const Fields& fields) {
    Page saved = browser->post("/timesheets", fields);
    EXPECT_EQ(303, saved.status) << saved.body;
    const std::string location = saved.header("Location");
    EXPECT_EQ("Timesheet saved.", flash_on(browser->follow(saved)).message) << location;
    return std::stoll(location.substr(location.rfind('/') + 1));
  }

  models::Timesheet stored(long long id) {
    db::UnitOfWork unit(*pool);
    return *models::load_timesheet(unit, id);
  }

  // Posts an action and returns the flash it leads to, checking where it went.
  PageFlash act(const std::string& target, const Fields& fields, const std::string& location) {
    Page answer = browser->post(target, fields);
    EXPECT_EQ(303, answer.status) << answer.body;
    EXPECT_EQ(location, answer.header("Location").substr(0, location.size())) << target;
    return flash_on(browser->follow(answer));
  }

  long long count(const std::string& table) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM " + table);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  std::string path(long long id) { return "/timesheets/" + std::to_string(id); }
};

TEST_F(TimesheetScreens, HoursAreTypedOrWorkedOutFromTimesAndAddUp) {
  const long long id = save(sheet("$85.50", {{"2026-07-01", "", "", "7.5", "Design"},
                                             {"2026-07-02", "09:00", "17:30", "", "Build"},
                                             {"2026-07-03", "22:00", "02:00", "", "Night shift"},
                                             {"2026-07-31x", "", "", "3", "Not a date"},
                                             {"2026-07-06", "9:00", "9:00", "", "Nothing"},
                                             {"2026-07-07", "08:00", "08:30:59", "0", "Half an hour"},
                                             {"2026-07-08", "24:00", "25:00", "", "Not a time"}}));
  const models::Timesheet saved = stored(id);
  ASSERT_EQ(3u, saved.entries.size());
  EXPECT_EQ(7.5, saved.entries[0].hours);
  EXPECT_EQ(8.5, saved.entries[1].hours);
  EXPECT_EQ("09:00", saved.entries[1].start_time);
  EXPECT_EQ(0.5, saved.entries[2].hours);
  EXPECT_EQ("08:30", saved.entries[2].end_time) << "times are cut to five characters";
  EXPECT_EQ(16.5, saved.total_hours);
  EXPECT_EQ(85.5, saved.hourly_rate);
  EXPECT_EQ(1410.75, saved.total_amount);
  EXPECT_EQ("2026-07-31", clock::format_iso(saved.month_end));
  EXPECT_EQ(models::TimesheetStatus::DRAFT, saved.status);

  Page page = browser->get(path(id));
  EXPECT_TRUE(contains(page.body, "July 2026"));
  EXPECT_TRUE(contains(page.body, "$1,410.75"));
  EXPECT_TRUE(contains(page.body, "<td>Wed</td>")) << "1 July 2026 is a Wednesday";

  // The edge case of the rate: 7.5 and 8 hours at $85.50.
  const long long plain = save(sheet("85.50", {{"2026-07-01", "", "", "7.5", ""}, {"2026-07-02", "", "", "8", ""}}));
  EXPECT_EQ(15.5, stored(plain).total_hours);
  EXPECT_EQ(1325.25, stored(plain).total_amount);
}

TEST_F(TimesheetScreens, TheFormRefusesWhatItCannotStoreAndStoresNothing) {
  struct Case {
    Fields fields;
    std::string message;
  };
  // Flash messages are shown escaped, so an apostrophe reads &#39; in the page.
  const std::string rate_message = "Enter the hourly rate as a non-negative number below $1,000,000.";
  const std::vector<Case> cases = {
      {sheet("abc", {}), rate_message},
      {sheet("-1", {}), rate_message},
      {sheet("1,000,000.01", {}), rate_message},
      {sheet("inf", {}), rate_message},
      {sheet("80", {{"2026-07-01", "", "", "25", "Too long"}}), "Enter each day&#39;s hours as a number from 0 to 24."},
      {sheet("80", {{"2026-07-01", "", "", "8", ""}, {"2026-07-02", "", "", "24.5", ""}}),
       "Enter each day&#39;s hours as a number from 0 to 24."},
      {sheet("80", {}, "someone"), "Choose who the hours are for."},
      {sheet("80", {}, "999999"), "Choose a contact that exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const PageFlash flash = act("/timesheets", c.fields, "/timesheets/new");
    EXPECT_EQ("error", flash.level);
    EXPECT_EQ(c.message, flash.message);
  }
  EXPECT_EQ(0, count("timesheets"));
  EXPECT_EQ(0, count("time_entries"));
  // 24 hours and the largest rate are taken.
  save(sheet("1,000,000", {{"2026-07-01", "", "", "24", ""}}));
}

TEST_F(TimesheetScreens, SubmitApproveAndTheirRefusals) {
  const long long empty = save(sheet("80", {}));
  EXPECT_EQ("Add at least one day of hours first.", act(path(empty) + "/submit", {}, path(empty)).message);
  EXPECT_EQ("Only a submitted timesheet can be approved.", act(path(empty) + "/approve", {}, path(empty)).message);

  const long long id = save(sheet("80", {{"2026-07-01", "", "", "8", "Work"}}));
  EXPECT_EQ("Only a submitted timesheet can be approved.", act(path(id) + "/approve", {}, path(id)).message);
  EXPECT_EQ(models::TimesheetStatus::DRAFT, stored(id).status);
  EXPECT_EQ("Marked as ready for approval.", act(path(id) + "/submit", {}, path(id)).message);
  EXPECT_EQ("That timesheet has already been sent for approval.", act(path(id) + "/submit", {}, path(id)).message);

  Page list = browser->get("/timesheets");
  EXPECT_TRUE(contains(list.body, "data-waiting>1<")) << list.body;
  Page overview = browser->get("/");
  EXPECT_TRUE(contains(overview.body, "data-timesheets-waiting=\"1\""));

  EXPECT_EQ("Approved. You can invoice it now.", act(path(id) + "/approve", {}, path(id)).message);
  EXPECT_EQ(models::TimesheetStatus::APPROVED, stored(id).status);
  EXPECT_TRUE(contains(browser->get("/timesheets").body, "data-waiting>1<")) << "approved still waits for an invoice";

  EXPECT_EQ("Timesheet deleted.", act(path(empty) + "/delete", {}, "/timesheets").message);
  EXPECT_EQ(404, browser->get(path(empty)).status);
  Page missing = browser->post(path(empty) + "/submit", {});
  EXPECT_EQ(404, missing.status);
  EXPECT_TRUE(contains(missing.body, "That timesheet does not exist"));
}

TEST_F(TimesheetScreens, AnApprovedTimesheetIsInvoicedOnceForItsOwnCustomer) {
  const long long id = save(sheet("85.50", {{"2026-07-01", "", "", "7.5", ""}, {"2026-07-02", "", "", "8", ""}}));
  act(path(id) + "/submit", {}, path(id));

  // Not yet approved: the form ignores it, and saving from it is refused.
  Page early = browser->get("/invoices/new?from_timesheet=" + std::to_string(id));
  EXPECT_FALSE(contains(early.body, "services for July 2026"));
  const Fields invoice = {{"contact_id", contact},
                          {"from_timesheet", std::to_string(id)},
                          {"description", "Aroha Ngata - services for July 2026"},
                          {"quantity", "15.5"},
                          {"unit_price", "85.50"},
                          {"account_code", "4-1000"},
                          {"date", "2026-08-01"}};
  EXPECT_EQ("That timesheet is not ready to invoice.", act("/invoices", invoice, "/invoices/new").message);
  act(path(id) + "/approve", {}, path(id));

  Page form = browser->get("/invoices/new?from_timesheet=" + std::to_string(id));
  EXPECT_TRUE(contains(form.body, "value=\"Aroha Ngata - services for July 2026\"")) << form.body;
  EXPECT_TRUE(contains(form.body, "value=\"15.5\""));
  EXPECT_TRUE(contains(form.body, "value=\"85.50\""));
  EXPECT_TRUE(contains(form.body, "Timesheet 2026-07-01 to 2026-07-31"));
  EXPECT_TRUE(contains(form.body, "name=\"from_timesheet\" value=\"" + std::to_string(id) + "\""));

  // Another customer is refused, and so is a timesheet number that is not one.
  Page other = browser->post("/contacts", {{"name", "Other Ltd"}, {"type", "CUSTOMER"}, {"return_to", "/contacts"}});
  const std::string other_id = other.header("Location").substr(other.header("Location").find("contact_id=") + 11);
  Fields elsewhere = invoice;
  elsewhere[0].second = other_id;
  EXPECT_EQ("An invoice made from a timesheet is for the timesheet&#39;s customer, Aroha Ngata.",
            act("/invoices", elsewhere, "/invoices/new").message);
  Fields odd = invoice;
  odd[1].second = "seven";
  EXPECT_EQ("That timesheet is not ready to invoice.", act("/invoices", odd, "/invoices/new").message);
  EXPECT_EQ(0, count("invoices"));

  const PageFlash saved = act("/invoices", invoice, "/invoices/");
  EXPECT_EQ("success", saved.level) << saved.message;
  const models::Timesheet invoiced = stored(id);
  EXPECT_EQ(models::TimesheetStatus::INVOICED, invoiced.status);
  ASSERT_TRUE(invoiced.invoice_id.has_value());
  db::UnitOfWork unit(*pool);
  SQLite::Statement total(unit.connection(), "SELECT subtotal FROM invoices WHERE id = ?");
  total.bind(1, static_cast<int64_t>(*invoiced.invoice_id));
  ASSERT_TRUE(total.executeStep());
  EXPECT_EQ(1325.25, total.getColumn(0).getDouble());

  // Twice is refused; the invoiced timesheet can no longer be deleted.
  EXPECT_EQ("That timesheet is not ready to invoice.", act("/invoices", invoice, "/invoices/new").message);
  EXPECT_EQ(1, count("invoices"));
  EXPECT_EQ("That timesheet has been invoiced and cannot be deleted.", act(path(id) + "/delete", {}, path(id)).message);
  EXPECT_TRUE(contains(browser->get(path(id)).body, "href=\"/invoices/" + std::to_string(*invoiced.invoice_id)));
  EXPECT_TRUE(contains(browser->get("/timesheets").body, "data-waiting>0<"));
}

}  // namespace

}  // namespace quorva::testing
