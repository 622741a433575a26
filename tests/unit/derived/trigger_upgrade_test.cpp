// At every start the stored triggers of the derived tables are compared with the ones this version
// writes. One that is missing or reads differently (an older body) is put back and its group's
// tables are rebuilt from the lines, so the figures are right again; the other groups are left as
// they are. When nothing differs, a restart rewrites and rebuilds nothing.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "derived/derived_oracle.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;

clock::Date date(std::string_view text) { return *clock::parse_iso_date(text); }

class DerivedTriggers : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    db::UnitOfWork unit(*pool);
    settings::set(unit, "gst_registered", "true");
    contacts::ContactForm form;
    form.name = "Aroha Ngata";
    customer = contacts::create_contact(unit, form).id;
    sell_and_get_paid("7.67");
    post_sale("19.99");
  }

  void post_sale(std::string_view net) {
    db::UnitOfWork unit(*pool);
    const Decimal amount = money::to_decimal(net);
    const Decimal gst = money::split_gst(amount, false).gst;
    ledger::post_entry(
        unit, date("2026-04-02"), "Cash sale", "", models::EntryType::MANUAL,
        {LineInput{.account_code = "1-1000", .debit = money::money(amount + gst), .tax_code = "EXEMPT"},
         LineInput{.account_code = "4-1000", .credit = amount}, LineInput{.account_code = "2-2000", .credit = gst}});
  }

  void sell_and_get_paid(std::string price) {
    db::UnitOfWork unit(*pool);
    invoices::NewDocument document;
    document.contact_id = customer;
    document.date = date("2026-04-03");
    document.lines = {{"Design", "1", std::move(price), "4-1000", "GST"}};
    document.post_now = true;
    invoices::Invoice invoice = invoices::create_invoice(unit, document);
    invoices::record_payment(unit, invoice, date("2026-04-09"));
  }

  std::string stored_sql(const std::string& trigger) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    query.bind(1, trigger);
    return query.executeStep() ? query.getColumn(0).getString() : "(none)";
  }

  // Raised by SQLite on every change to the schema, triggers included.
  long long schema_cookie() {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "PRAGMA schema_version");
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  // A change made with the sqlite3 shell, on a connection of its own.
  void by_hand(const std::string& statement) {
    SQLite::Database shell((folder.path / "quorva.db").string(), SQLite::OPEN_READWRITE);
    shell.exec(statement);
  }

  // Where the stored tables differ from what the lines add up to.
  std::string differences() {
    db::UnitOfWork unit(*pool);
    return testing::derived_differences(testing::expected_derived_tables(unit), testing::stored_derived_tables(unit));
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
  long long customer = 0;
};

TEST_F(DerivedTriggers, ARestartWithNothingChangedRebuildsNothing) {
  ASSERT_EQ("", differences());
  // Figures only a rebuild would correct, one in each group of tables.
  by_hand("UPDATE account_daily_totals SET debit_cents = debit_cents + 1 WHERE account_code = '1-1000'");
  by_hand("UPDATE gst_daily_totals SET credit_cents = credit_cents + 1 WHERE account_code = '2-2000'");
  by_hand("UPDATE gst_document_payments SET tax_cents = tax_cents + 1");
  const std::string marked = differences();
  ASSERT_NE(std::string::npos, marked.find("account_daily_totals")) << marked;
  ASSERT_NE(std::string::npos, marked.find("gst_daily_totals")) << marked;
  ASSERT_NE(std::string::npos, marked.find("gst_document_payments")) << marked;
  const long long cookie = schema_cookie();

  migrations::run_migrations(*pool);
  EXPECT_EQ(marked, differences()) << "no table was rebuilt";
  EXPECT_EQ(cookie, schema_cookie()) << "no trigger was dropped or created";
}

TEST_F(DerivedTriggers, AChangedOrMissingTriggerIsPutBackAndOnlyItsTablesRebuilt) {
  struct Case {
    const char* trigger;
    const char* from;  // the stored text is changed from this ...
    const char* to;    // ... to this; both "" drop the trigger instead
    const char* other_group_mark;
    const char* other_group_unmark;
    const char* other_table;
  };
  const Case cases[] = {
      // An older body that truncated the cents: 1.15 became 1.14.
      {"account_totals_line_insert", "CAST(ROUND(COALESCE(NEW.credit, 0) * 100) AS INTEGER)",
       "CAST(COALESCE(NEW.credit, 0) * 100 AS INTEGER)",
       "UPDATE gst_daily_totals SET line_count = line_count + 1 WHERE account_code = '4-1000'",
       "UPDATE gst_daily_totals SET line_count = line_count - 1 WHERE account_code = '4-1000'", "gst_daily_totals"},
      {"gst_totals_line_insert", "", "",
       "UPDATE account_daily_totals SET debit_cents = debit_cents + 1 WHERE account_code = '1-1000'",
       "UPDATE account_daily_totals SET debit_cents = debit_cents - 1 WHERE account_code = '1-1000'",
       "account_daily_totals"},
      // A body that writes nothing: payments made meanwhile would be missing from the payments basis.
      {"gst_document_payments_cash_insert", "INSERT INTO gst_document_payments", "SELECT 1; END",
       "UPDATE gst_daily_entries SET entries = entries + 1", "UPDATE gst_daily_entries SET entries = entries - 1",
       "gst_daily_entries"},
      {"control_account_cash_line_insert", "", "",
       "UPDATE account_daily_totals SET credit_cents = credit_cents + 1 WHERE account_code = '4-1000'",
       "UPDATE account_daily_totals SET credit_cents = credit_cents - 1 WHERE account_code = '4-1000'",
       "account_daily_totals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    const std::string current = stored_sql(c.trigger);
    ASSERT_NE("(none)", current);
    if (*c.from) {
      std::string older = current;
      const std::size_t at = older.find(c.from);
      ASSERT_NE(std::string::npos, at);
      older.replace(at, std::string_view(c.from).size(), c.to);
      if (std::string_view(c.to).ends_with("END")) older.resize(at + std::string_view(c.to).size());
      by_hand("DROP TRIGGER " + std::string(c.trigger) + "; " + older);
      ASSERT_EQ(older, stored_sql(c.trigger));
    } else {
      by_hand("DROP TRIGGER " + std::string(c.trigger));
    }
    // Books written while the trigger was wrong, and a figure of another group only a rebuild would correct.
    post_sale("1.15");
    sell_and_get_paid("4.35");
    ASSERT_NE("", differences()) << "the changed trigger let the tables fall behind";
    by_hand(c.other_group_mark);

    migrations::run_migrations(*pool);
    EXPECT_EQ(current, stored_sql(c.trigger));
    const std::string left = differences();
    EXPECT_NE("", left) << "the other group was left alone";
    std::size_t line = 0;
    while (line < left.size()) {
      const std::size_t end = left.find('\n', line);
      EXPECT_EQ(0u, left.compare(line, std::string_view(c.other_table).size() + 1, std::string(c.other_table) + " "))
          << "only the other group's mark is left: " << left.substr(line, end - line);
      line = end + 1;
    }
    by_hand(c.other_group_unmark);
    EXPECT_EQ("", differences());
  }
}

}  // namespace
}  // namespace quorva
