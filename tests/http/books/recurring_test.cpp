// The repeating items' screens over real HTTP: the lines each kind records with GST decided by
// the right account, month ends kept (the cut stays), one occurrence per click, the refusals of
// the form, and stopping, starting again and deleting. Entries are read back from the books.

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.hpp"
#include "document_books.hpp"
#include "models/books/journal.hpp"
#include "models/books/transaction_template.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One line as recorded: account, debit, credit, tax code, tax amount.
struct Line {
  std::string code;
  double debit;
  double credit;
  std::string tax_code;
  double tax_amount;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.code << " " << line.debit << "/" << line.credit << " " << line.tax_code << " " << line.tax_amount;
}

class RecurringScreens : public DocumentBooks {
 protected:
  // Creates an item and expects the list with its message; returns the new item's id.
  long long create(Fields fields) {
    Page made = browser->post("/recurring", fields);
    EXPECT_EQ(303, made.status) << made.body;
    EXPECT_EQ("/recurring", made.header("Location"));
    db::UnitOfWork unit(*pool);
    SQLite::Statement last(unit.connection(), "SELECT MAX(id) FROM transaction_templates");
    last.executeStep();
    return last.getColumn(0).getInt64();
  }

  Fields item(const std::string& name, const std::string& kind, const std::string& amount, const std::string& debit,
              const std::string& credit, const std::string& treatment = "inclusive",
              const std::string& next = "2026-04-30", const std::string& frequency = "MONTHLY") {
    return {{"name", name},           {"template_type", kind},    {"amount", amount},
            {"debit_account", debit}, {"credit_account", credit}, {"gst_treatment", treatment},
            {"next_date", next},      {"frequency", frequency},   {"description", name + " for the month"}};
  }

  // Records the item and returns the new entry (expects the entry's page).
  models::JournalEntry record(long long id) {
    Page recorded = browser->post("/recurring/" + std::to_string(id) + "/record", {});
    EXPECT_EQ(303, recorded.status) << recorded.body;
    const std::string location = recorded.header("Location");
    EXPECT_EQ(0u, location.rfind("/transactions/", 0))
        << location << " " << flash_on(browser->follow(recorded)).message;
    db::UnitOfWork unit(*pool);
    return *models::load_entry(unit, std::stoll(location.substr(std::string("/transactions/").size())));
  }

  models::TransactionTemplate stored(long long id) {
    db::UnitOfWork unit(*pool);
    return *models::load_transaction_template(unit, id);
  }

  long long count(const std::string& table) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM " + table);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }
};

std::vector<Line> lines_of(const models::JournalEntry& entry) {
  std::vector<Line> lines;
  for (const models::JournalLine& line : entry.lines) {
    lines.push_back({line.account_code, line.debit, line.credit, line.tax_code, line.tax_amount});
  }
  return lines;
}

TEST_F(RecurringScreens, EachKindRecordsItsLinesWithGstDecidedByTheRightAccount) {
  struct Case {
    const char* what;
    const char* kind;
    const char* amount;
    const char* debit;
    const char* credit;
    const char* treatment;
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {"rent on an exempt account is never split",
       "PURCHASE",
       "2300.00",
       "6-2000",
       "1-1000",
       "inclusive",
       {{"6-2000", 2300, 0, "EXEMPT", 0}, {"1-1000", 0, 2300, "EXEMPT", 0}}},
      {"a GST-inclusive subscription",
       "PURCHASE",
       "115.00",
       "6-3100",
       "1-1000",
       "inclusive",
       {{"6-3100", 100, 0, "GST", 0}, {"2-2100", 15, 0, "GST", 15}, {"1-1000", 0, 115, "GST", 0}}},
      {"a bill with GST on top",
       "BILL",
       "100",
       "6-3100",
       "2-1000",
       "exclusive",
       {{"6-3100", 100, 0, "GST", 0}, {"2-2100", 15, 0, "GST", 15}, {"2-1000", 0, 115, "GST", 0}}},
      // The debit side of a purchase decides: an exempt credit account does not stop the split.
      {"a purchase paid from an exempt account",
       "PURCHASE",
       "115",
       "6-3100",
       "6-2000",
       "inclusive",
       {{"6-3100", 100, 0, "GST", 0}, {"2-2100", 15, 0, "GST", 15}, {"6-2000", 0, 115, "GST", 0}}},
      {"a sale",
       "SALE",
       "230",
       "1-1000",
       "4-1000",
       "inclusive",
       {{"1-1000", 230, 0, "GST", 0}, {"2-2000", 0, 30, "GST", 30}, {"4-1000", 0, 200, "GST", 0}}},
      // The credit side of a sale or invoice decides: an exempt debit account does not stop it.
      {"an invoice from an exempt debit account",
       "INVOICE",
       "100",
       "6-2000",
       "4-1000",
       "exclusive",
       {{"6-2000", 115, 0, "GST", 0}, {"2-2000", 0, 15, "GST", 15}, {"4-1000", 0, 100, "GST", 0}}},
      {"an invoice onto an exempt income account",
       "INVOICE",
       "100",
       "1-1100",
       "6-2000",
       "exclusive",
       {{"1-1100", 100, 0, "EXEMPT", 0}, {"6-2000", 0, 100, "EXEMPT", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long long id = create(item("Item", c.kind, c.amount, c.debit, c.credit, c.treatment));
    const models::JournalEntry entry = record(id);
    EXPECT_EQ(models::EntryType::RECURRING, entry.entry_type);
    EXPECT_EQ("2026-04-30", clock::format_iso(entry.date));
    EXPECT_EQ("Item", entry.reference);
    EXPECT_EQ("Item for the month", entry.description);
    EXPECT_EQ(c.lines, lines_of(entry));
  }
}

TEST_F(RecurringScreens, WithoutGstRegistrationNothingIsSplitAndEveryLineIsExempt) {
  set("gst_registered", "false");
  const long long id = create(item("Software", "PURCHASE", "115.00", "6-3100", "1-1000"));
  EXPECT_EQ((std::vector<Line>{{"6-3100", 115, 0, "EXEMPT", 0}, {"1-1000", 0, 115, "EXEMPT", 0}}),
            lines_of(record(id)));
}

TEST_F(RecurringScreens, MonthEndsAreCutAndTheCutStays) {
  struct Case {
    const char* frequency;
    const char* first;
    std::vector<const char*> recorded;  // the dates of three recordings
    const char* next;
  };
  const std::vector<Case> cases = {
      {"MONTHLY", "2026-01-31", {"2026-01-31", "2026-02-28", "2026-03-28"}, "2026-04-28"},
      {"ANNUAL", "2028-02-29", {"2028-02-29", "2029-02-28", "2030-02-28"}, "2031-02-28"},
      {"QUARTERLY", "2026-01-31", {"2026-01-31", "2026-04-30", "2026-07-30"}, "2026-10-30"},
      {"WEEKLY", "2026-12-29", {"2026-12-29", "2027-01-05", "2027-01-12"}, "2027-01-19"},
      {"FORTNIGHTLY", "2026-02-20", {"2026-02-20", "2026-03-06", "2026-03-20"}, "2026-04-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    const long long id = create(item("Rent", "PURCHASE", "10", "6-2000", "1-1000", "inclusive", c.first, c.frequency));
    for (const char* date : c.recorded) EXPECT_EQ(date, clock::format_iso(record(id).date));
    const models::TransactionTemplate after = stored(id);
    EXPECT_EQ(c.next, clock::format_iso(after.next_date));
    EXPECT_EQ(c.recorded.back(), clock::format_iso(*after.last_generated_date));
  }
}

TEST_F(RecurringScreens, AnItemMonthsBehindRecordsOneOccurrenceAndStaysDue) {
  const clock::Date today = clock::today();
  const std::string two_months_ago = clock::format_iso(clock::add_days(today, -62));
  const long long id = create(item("Retainer", "INVOICE", "500", "1-1100", "4-1000", "exclusive", two_months_ago));
  Page list = browser->get("/recurring");
  EXPECT_TRUE(contains(list.body, "data-due-item=\"" + std::to_string(id) + "\"")) << list.body;
  EXPECT_TRUE(contains(list.body, "1 recurring item due"));  // the navigation badge

  EXPECT_EQ(two_months_ago, clock::format_iso(record(id).date));
  EXPECT_EQ(1, count("journal_entries"));
  list = browser->get("/recurring");
  EXPECT_TRUE(contains(list.body, "data-due-item=\"" + std::to_string(id) + "\"")) << "a month behind is still due";
}

TEST_F(RecurringScreens, TwoClicksAtOnceRecordTwoConsecutiveOccurrences) {
  const long long id = create(item("Rent", "PURCHASE", "100", "6-2000", "1-1000", "inclusive", "2026-01-31"));
  std::vector<std::thread> clicks;
  for (int i = 0; i < 2; ++i) {
    clicks.emplace_back([&] {
      Browser own(server->port());
      own.post("/recurring/" + std::to_string(id) + "/record", {});
    });
  }
  for (std::thread& click : clicks) click.join();
  db::UnitOfWork unit(*pool);
  SQLite::Statement dates(unit.connection(), "SELECT date FROM journal_entries ORDER BY date");
  std::vector<std::string> recorded;
  while (dates.executeStep()) recorded.push_back(dates.getColumn(0).getString());
  EXPECT_EQ((std::vector<std::string>{"2026-01-31", "2026-02-28"}), recorded);
}

TEST_F(RecurringScreens, TheFormRefusesWhatTheBooksCannotTakeAndStoresNothing) {
  struct Case {
    Fields fields;
    std::string message;
  };
  const std::vector<Case> cases = {
      {item("Rent", "PURCHASE", "100", "6-9999", "1-9999"),
       "There is no account called 6-9999, 1-9999. Choose an account from the list - it may have been archived "
       "since this page was opened."},
      {item("Rent", "PURCHASE", "100", "6-2000", "1-9999"),
       "There is no account called 1-9999. Choose an account from the list - it may have been archived since this "
       "page was opened."},
      {item("Rent", "PURCHASE", "0", "6-2000", "1-1000"), "Enter the amount to repeat as a positive number."},
      {item("Rent", "PURCHASE", "-5", "6-2000", "1-1000"), "Enter the amount to repeat as a positive number."},
      {item("Rent", "PURCHASE", "lots", "6-2000", "1-1000"), "Enter the amount to repeat as a positive number."},
      {item("Rent", "PURCHASE", "0.004", "6-2000", "1-1000"), "Enter the amount to repeat as a positive number."},
      {item("Rent", "PURCHASE", "1,000,000,000.01", "6-2000", "1-1000"), "Enter an amount below $1,000,000,000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Page refused = browser->post("/recurring", c.fields);
    ASSERT_EQ(303, refused.status) << refused.body;
    EXPECT_EQ("/recurring/new", refused.header("Location"));
    const PageFlash flash = flash_on(browser->follow(refused));
    EXPECT_EQ("error", flash.level);
    EXPECT_EQ(c.message, flash.message);
  }
  Fields stranger = item("Rent", "PURCHASE", "100", "6-2000", "1-1000");
  stranger.push_back({"contact_id", "999999"});
  Page refused = browser->post("/recurring", stranger);
  EXPECT_EQ("/recurring/new", refused.header("Location"));
  EXPECT_EQ("Choose a contact that exists.", flash_on(browser->follow(refused)).message);
  EXPECT_EQ(0, count("transaction_templates"));

  // The largest amount itself is taken, and odd choices fall back on the usual ones.
  Fields largest =
      item("  Big  ", "SOMETHING", "1,000,000,000", "6-2000", "1-1000", "exclusive", "2026-02-30", "HOURLY");
  largest.push_back({"contact_id", contact});
  Page made = browser->post("/recurring", largest);
  EXPECT_EQ("Big will repeat every month.", flash_on(browser->follow(made)).message);
  const models::TransactionTemplate big = stored(1);
  EXPECT_EQ("Big", big.name);
  EXPECT_EQ("PURCHASE", big.template_type);
  EXPECT_EQ("MONTHLY", big.frequency);
  EXPECT_EQ(clock::format_iso(clock::today()), clock::format_iso(big.next_date));
  EXPECT_EQ(std::stoll(contact), big.contact_id.value_or(0));
  EXPECT_FALSE(big.is_gst_inclusive);
}

TEST_F(RecurringScreens, StoppingStartingAgainAndDeleting) {
  Fields weekly = item("Cleaner", "PURCHASE", "80", "6-9000", "1-1000", "inclusive", "2026-05-01", "WEEKLY");
  Page made = browser->post("/recurring", weekly);
  EXPECT_EQ("Cleaner will repeat every week.", flash_on(browser->follow(made)).message);
  const std::string path = "/recurring/1";
  record(1);

  Page stopped = browser->post(path + "/stop", {});
  EXPECT_EQ("/recurring", stopped.header("Location"));
  Page list = browser->follow(stopped);
  EXPECT_EQ("Cleaner stopped.", flash_on(list).message);
  EXPECT_FALSE(contains(list.body, "data-item=\"1\"")) << "a stopped item is not among the active ones";
  EXPECT_TRUE(contains(list.body, "data-stopped-item=\"1\""));

  // A stopped item cannot be recorded, even by a request made by hand.
  Page refused = browser->post(path + "/record", {});
  EXPECT_EQ("/recurring", refused.header("Location"));
  PageFlash flash = flash_on(browser->follow(refused));
  EXPECT_EQ("error", flash.level);
  EXPECT_EQ("Cleaner is stopped. Start it again before recording it.", flash.message);
  EXPECT_EQ(1, count("journal_entries"));

  EXPECT_EQ("Cleaner will run again.", flash_on(browser->follow(browser->post(path + "/stop", {}))).message);
  EXPECT_TRUE(stored(1).is_active);

  Page deleted = browser->post(path + "/delete", {});
  EXPECT_EQ("/recurring", deleted.header("Location"));
  EXPECT_EQ("Cleaner deleted.", flash_on(browser->follow(deleted)).message);
  EXPECT_EQ(0, count("transaction_templates"));
  EXPECT_EQ(1, count("journal_entries")) << "what it recorded stays in the books";

  for (const std::string action : {"/record", "/stop", "/delete"}) {
    Page missing = browser->post(path + action, {});
    EXPECT_EQ(404, missing.status) << action;
    EXPECT_TRUE(contains(missing.body, "That repeating item does not exist")) << action;
  }
}

TEST_F(RecurringScreens, TheFormOffersTheAccountsAndContacts) {
  Page form = browser->get("/recurring/new");
  ASSERT_EQ(200, form.status);
  for (const char* code : {"6-2000", "4-1000", "1-1000", "2-1000"}) EXPECT_TRUE(contains(form.body, code)) << code;
  EXPECT_TRUE(contains(form.body, "Aroha Ngata"));
  EXPECT_TRUE(contains(form.body, "Every two weeks"));
  EXPECT_TRUE(contains(form.body, "Invoice a customer"));
}

}  // namespace

}  // namespace quorva::testing
