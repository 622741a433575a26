// The health checks against real SQLite files: each rule trips on a case that should trip it
// and stays quiet on healthy books. Changes made outside the program go straight into the file.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/books/health/health.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

const clock::Date today = day(2026, 5, 20);

LineInput side(std::string code, std::string_view debit, std::string_view credit) {
  LineInput line;
  line.account_code = std::move(code);
  line.debit = money::to_decimal(debit);
  line.credit = money::to_decimal(credit);
  return line;
}

// A local date-time `days` ago, in the form the backup writes.
std::string local_stamp_days_ago(int days) {
  std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// A fresh set of books in a temporary folder, with ways to change it from outside.
struct Books {
  Books() {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }

  long long post(std::string_view amount, clock::Date date = day(2026, 5, 1)) {
    db::UnitOfWork unit(*pool);
    return ledger::post_entry(unit, date, "Sale", "", EntryType::MANUAL,
                              {side("1-1000", amount, "0"), side("4-1000", "0", amount)})
        .id;
  }

  void sql(const std::string& statement) {
    db::UnitOfWork unit(*pool);
    unit.connection().exec(statement);
    unit.commit();
  }

  // Recomputes every entry's chain link and fingerprint, as someone covering their tracks would.
  void refingerprint_all() {
    db::UnitOfWork unit(*pool);
    for (long long id = 1; auto entry = models::load_entry(unit, id); ++id) ledger::chain_hash(unit, *entry);
    unit.commit();
  }

  long long contact(const std::string& name, const std::string& gst_number = "") {
    db::UnitOfWork unit(*pool);
    unit.execute("INSERT INTO contacts (name, gst_number) VALUES (?, ?)", name, gst_number);
    long long id = unit.last_insert_id();
    unit.commit();
    return id;
  }

  void document(const std::string& number, long long contact_id, const std::string& kind, const std::string& status,
                const std::string& due, double total, bool posted) {
    db::UnitOfWork unit(*pool);
    unit.execute(
        "INSERT INTO invoices (invoice_number, contact_id, kind, date, due_date, status, total, journal_entry_id) "
        "VALUES (?, ?, ?, '2026-04-01', ?, ?, ?, " +
            std::string(posted ? "(SELECT MIN(id) FROM journal_entries)" : "NULL") + ")",
        number, static_cast<int64_t>(contact_id), kind, due, status, total);
    unit.commit();
  }

  void bank_line(bool coded = false, bool ignored = false) {
    sql(std::string("INSERT INTO bank_transactions (date, amount, description, is_ignored, journal_entry_id) "
                    "VALUES ('2026-05-01', -12.5, 'Coffee', ") +
        (ignored ? "1" : "0") + ", " + (coded ? "(SELECT MIN(id) FROM journal_entries)" : "NULL") + ")");
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  health::HealthReport checks() {
    db::UnitOfWork unit(*pool);
    return health::run_checks(unit, today);
  }

  // With the chain in slices and the other checks on a connection of their own beside it.
  health::HealthReport checks_side_by_side() {
    db::UnitOfWork unit(*pool);
    return health::run_checks(unit, today, /*parallel_from_entries=*/1);
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

// The checks that did not pass.
std::vector<health::Check> findings(const health::HealthReport& report) {
  std::vector<health::Check> found;
  for (const health::Check& check : report.checks) {
    if (check.level != "ok") found.push_back(check);
  }
  return found;
}

class HealthChecks : public ::testing::Test, public Books {};

TEST_F(HealthChecks, HealthyBooksPassEveryCheck) {
  post("100.00");
  post("40.00");
  const health::HealthReport report = checks();
  EXPECT_EQ(0, report.actions);
  EXPECT_EQ(0, report.warnings);
  ASSERT_EQ(3u, report.checks.size());
  EXPECT_EQ("Every transaction balances", report.checks[0].title);
  EXPECT_EQ("The audit trail is intact", report.checks[1].title);
  EXPECT_EQ("2 entries verified with SHA-256.", report.checks[1].detail);
  EXPECT_EQ("No uncoded bank lines", report.checks[2].title);
}

TEST_F(HealthChecks, EmptyBooksOnlyMissTheBankMovement) {
  const auto found = findings(checks());
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("The business bank account has no movement yet", found[0].title);
  EXPECT_EQ("/bank", found[0].href);
}

struct TripCase {
  const char* name;
  std::function<void(Books&)> arrange;
  std::string level;
  std::string title;
  std::string detail;  // empty: not compared
  std::string href;
};

TEST(HealthCheckRules, EachRuleTripsOnItsCase) {
  // Every case starts from healthy books with one sale of $100.00 in the bank.
  const std::vector<TripCase> cases = {
      {"one unbalanced entry",
       [](Books& t) {
         t.sql("UPDATE journal_lines SET debit = 1234.5 WHERE id = (SELECT MIN(id) FROM journal_lines)");
         t.refingerprint_all();
       },
       "action", "1 transaction does not balance", "Entry #1 has $1,234.50 in and $100.00 out.", "/transactions/1"},
      {"two unbalanced entries",
       [](Books& t) {
         t.post("5.00");
         t.sql("UPDATE journal_lines SET credit = credit + 1 WHERE credit > 0");
         t.refingerprint_all();
       },
       "action", "2 transactions do not balance", "Entry #1 has $100.00 in and $101.00 out.", "/transactions/1"},
      {"one uncoded bank line", [](Books& t) { t.bank_line(); }, "action", "1 bank transaction still needs coding",
       "Until they are coded they do not appear in any report.", "/bank"},
      {"two uncoded bank lines (coded and ignored ones do not count)",
       [](Books& t) {
         t.bank_line();
         t.bank_line();
         t.bank_line(/*coded=*/true);
         t.bank_line(false, /*ignored=*/true);
       },
       "action", "2 bank transactions still need coding", "", "/bank"},
      {"one unposted document",
       [](Books& t) {
         t.document("INV-0001", t.contact("Aroha", "123-456-789"), "INVOICE", "DRAFT", "2026-06-30", 10, false);
       },
       "warning", "1 invoice or bill not in the ledger yet",
       "Posting them records the sale or cost; nothing changes until you do.", "/invoices"},
      {"two unposted documents",
       [](Books& t) {
         long long c = t.contact("Aroha", "123-456-789");
         t.document("INV-0001", c, "INVOICE", "SENT", "2026-06-30", 10, false);
         t.document("BILL-1", c, "BILL", "OVERDUE", "2026-06-30", 10, false);
         t.document("INV-0002", c, "INVOICE", "PAID", "2026-06-30", 10, false);
       },
       "warning", "2 invoice or bills not in the ledger yet", "", "/invoices"},
      {"one overdue invoice",
       [](Books& t) { t.document("INV-0007", t.contact("Aroha", "1"), "INVOICE", "SENT", "2026-05-19", 10, true); },
       "warning", "1 unpaid invoice is past its due date", "Oldest: INV-0007.", "/invoices?filter=overdue"},
      {"four overdue invoices (bills and those due today do not count)",
       [](Books& t) {
         long long c = t.contact("Aroha", "1");
         for (const char* number : {"INV-0003", "INV-0001", "INV-0004", "INV-0002"}) {
           t.document(number, c, "INVOICE", "OVERDUE", "2026-04-30", 10, true);
         }
         t.document("INV-0009", c, "INVOICE", "SENT", "2026-05-20", 10, true);
         t.document("BILL-1", c, "BILL", "SENT", "2026-04-30", 10, true);
       },
       "warning", "4 unpaid invoices are past their due date", "Oldest: INV-0003, INV-0001, INV-0004.", ""},
      {"an entry dated the day after tomorrow", [](Books& t) { t.post("1.00", day(2026, 5, 22)); }, "warning",
       "1 transaction dated in the future", "Check the date if these should already be in a report.", "/transactions"},
      {"a document over $50 to a contact without a GST number",
       [](Books& t) {
         t.set("gst_registered", "true");
         t.document("BILL-1", t.contact("Kauri Supplies", "   "), "BILL", "SENT", "2026-06-30", 50, true);
       },
       "warning", "Some documents are over $50 with no GST number recorded",
       "An invoice over $50 must show the supplier's GST number. Add it to the contact.", "/contacts"},
      {"bank movement that comes back to zero",
       [](Books& t) {
         db::UnitOfWork unit(*t.pool);
         ledger::post_entry(unit, day(2026, 5, 2), "Refund", "", EntryType::MANUAL,
                            {side("4-1000", "100.00", "0"), side("1-1000", "0", "100.00")});
       },
       "warning", "The business bank account has no movement yet", "", "/bank"},
      {"a backup 15 days ago", [](Books& t) { t.set("last_backup_at", local_stamp_days_ago(15)); }, "warning",
       "No backup in the last two weeks",
       "Quorva keeps automatic daily backups - check the backups folder is writable.", "/settings?tab=data"},
  };
  for (const TripCase& item : cases) {
    SCOPED_TRACE(item.name);
    Books books;
    books.post("100.00");
    item.arrange(books);
    const health::HealthReport report = books.checks();
    EXPECT_EQ(health::health_record(report), health::health_record(books.checks_side_by_side()));
    const auto found = findings(report);
    ASSERT_EQ(1u, found.size()) << (found.empty() ? "nothing found" : found[0].title + " and more");
    EXPECT_EQ(item.level, found[0].level);
    EXPECT_EQ(item.title, found[0].title);
    if (!item.detail.empty()) {
      EXPECT_EQ(item.detail, found[0].detail);
    }
    if (!item.href.empty()) {
      EXPECT_EQ(item.href, found[0].href);
    }
  }
}

TEST_F(HealthChecks, QuietCasesAtTheEdges) {
  post("100.00");
  post("1.00", day(2026, 5, 21));                   // tomorrow is not in the future
  set("last_backup_at", local_stamp_days_ago(14));  // two weeks to the day is still fine
  long long no_number = contact("Kauri Supplies", "");
  document("BILL-1", no_number, "BILL", "PAID", "2026-06-30", 49.99, true);  // under $50 ...
  set("gst_registered", "false");
  document("BILL-2", no_number, "BILL", "PAID", "2026-06-30", 500, true);  // ... or not registered
  sql("INSERT INTO journal_entries (date, description, entry_type, status) VALUES ('2026-05-30', 'Old draft', "
      "'MANUAL', 'DRAFT')");  // a draft far ahead is outside the record, and unbalanced lines of a draft
  sql("INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit) VALUES "
      "((SELECT MAX(id) FROM journal_entries), '1-1000', 9, 0)");
  for (const char* stamp : {"", "not a date", "2026-13-45T00:00:00"}) {
    set("last_backup_at", stamp);
    EXPECT_TRUE(findings(checks()).empty()) << "backup stamp [" << stamp << "]";
  }
  set("last_backup_at", local_stamp_days_ago(14));
  const auto found = findings(checks());
  EXPECT_TRUE(found.empty()) << found.front().title;
}

TEST_F(HealthChecks, ActionsComeFirstAndAnEditedEntryBreaksTheChain) {
  post("100.00");
  post("20.00", day(2026, 6, 30));  // in the future: a warning
  sql("UPDATE journal_entries SET description = 'Changed' WHERE id = 1");
  const health::HealthReport report = checks();
  EXPECT_EQ(1, report.actions);
  EXPECT_EQ(1, report.warnings);
  ASSERT_EQ(4u, report.checks.size());
  EXPECT_EQ("The audit trail has been changed outside Quorva", report.checks[0].title);
  EXPECT_EQ("1 entries no longer match their stored fingerprint.", report.checks[0].detail);
  EXPECT_EQ("warning", report.checks[1].level);
  EXPECT_EQ("ok", report.checks[2].level);
  EXPECT_EQ("ok", report.checks[3].level);
}

TEST_F(HealthChecks, UnbalancedEntriesAreFoundAcrossSlicesAndJudgedToTheCent) {
  for (int i = 0; i < 30; ++i) post("10.00");
  // Fractions of a cent that round to a balance are not a fault; ones that do not are.
  sql("UPDATE journal_lines SET debit = 9.996 WHERE journal_entry_id = 4 AND debit > 0");
  sql("UPDATE journal_lines SET debit = 10.004 WHERE journal_entry_id = 7 AND debit > 0");
  sql("UPDATE journal_lines SET debit = 10.005 WHERE journal_entry_id = 21 AND debit > 0");
  sql("UPDATE journal_entries SET status = 'VOID' WHERE id = 25");
  sql("UPDATE journal_lines SET debit = 99 WHERE journal_entry_id = 25 AND debit > 0");
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(std::vector<long long>({21}), health::unbalanced_entry_ids(unit));
  EXPECT_EQ(std::vector<long long>({21}), health::unbalanced_entry_ids(unit, /*parallel_from_entries=*/10))
      << "checked in slices side by side";
}

}  // namespace
}  // namespace quorva
