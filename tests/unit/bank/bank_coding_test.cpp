// Bank lines against a real SQLite file: the guards that keep a second click (one that read the
// line before the first click committed) from coding, matching, ignoring or deleting it again,
// and the screen's list order and limit.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/bank/bank_transaction.hpp"
#include "services/bank/coding.hpp"
#include "services/bank/matching.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

// Two of these tests play a second click: they load a copy of a line, let a first action go
// through, then hand the same old copy to the services again. That copy still shows the line as
// open, so the refusal has to come from what the database now holds. The helpers open their own
// units of work, so one step sees another's result only through the SQLite file. The third test
// fills the table past the list limit and checks order, length and suggestions. SetUp must migrate
// the new file before a helper touches it.
class BankLines : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }

  long long add_line(const std::string& date, double amount, const std::string& description = "Line") {
    db::UnitOfWork unit(*pool);
    models::BankTransaction line;
    line.date = date;
    line.amount = amount;
    line.description = description;
    const long long id = models::insert_bank_transaction(unit, line);
    unit.commit();
    return id;
  }

  models::BankTransaction load(long long id) {
    db::UnitOfWork unit(*pool);
    // value() throws when no line has this id, so a lost line fails the test instead of passing as
    // an empty one.
    return models::load_bank_transaction(unit, id).value();
  }

  long long count(const std::string& sql) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  // The refusal `change` raises, after which the unit is rolled back as a route would.
  template <class Change>
  std::string refusal(Change change) {
    db::UnitOfWork unit(*pool);
    try {
      // Only a BankError counts as a refusal; another exception leaves the helper and fails the
      // test.
      change(unit);
    } catch (const bank::BankError& refused) {
      unit.rollback();
      return refused.what();
    }
    return "(accepted)";
  }

  // Members are destroyed in reverse order, so the pool goes before the folder that holds its
  // file.
  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(BankLines, ASecondClickThatReadTheLineEarlyChangesNothing) {
  const long long id = add_line("2026-04-02", -115.00);
  const models::BankTransaction stale = load(id);  // what the second click read
  bank::CodingForm form;
  form.account_code = "6-9000";
  {
    db::UnitOfWork unit(*pool);
    // The test commits nothing here, yet the units opened below expect to find the journal entry.
    bank::code_bank_line(unit, stale, form, "owner");
  }
  const long long entries = count("SELECT COUNT(*) FROM journal_entries");

  EXPECT_EQ("That bank line was coded by another click.",
            refusal([&](db::UnitOfWork& unit) { bank::code_bank_line(unit, stale, form, "owner"); }));
  EXPECT_EQ("That line is already in the ledger - void the transaction instead.",
            refusal([&](db::UnitOfWork& unit) { bank::ignore_bank_line(unit, stale); }));
  EXPECT_EQ("That line is in the ledger - void the transaction instead.",
            refusal([&](db::UnitOfWork& unit) { bank::delete_bank_line(unit, stale); }));

  EXPECT_EQ(entries, count("SELECT COUNT(*) FROM journal_entries")) << "the second entry is rolled back";
  const models::BankTransaction line = load(id);
  EXPECT_TRUE(line.journal_entry_id.has_value());
  EXPECT_FALSE(line.is_ignored);
  db::UnitOfWork unit(*pool);
  EXPECT_TRUE(ledger::verify_hash_chain(unit).integrity_ok);
}

TEST_F(BankLines, ASecondMatchThatReadTheLineEarlyIsRolledBackWithItsPayment) {
  long long invoice_id = 0;
  {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm customer;
    customer.name = "Aroha Ngata";
    invoices::NewDocument document;
    document.contact_id = contacts::create_contact(unit, customer).id;
    document.date = *clock::parse_iso_date("2026-03-01");
    // One unit at 100 leaves room for two payments of 40, since 80 is still under 100. The second
    // match therefore can't be refused just because the invoice is full; the guard on the bank
    // line has to stop it.
    document.lines = {{"Work", "1", "100", "4-1000", "GST"}};
    document.post_now = true;
    invoice_id = invoices::create_invoice(unit, document).id;
  }
  const long long id = add_line("2026-04-02", 40.00);
  const models::BankTransaction stale = load(id);
  {
    db::UnitOfWork unit(*pool);
    bank::match_bank_line(unit, stale, invoice_id, "owner");
  }
  EXPECT_EQ("That bank line was matched by another click.",
            refusal([&](db::UnitOfWork& unit) { bank::match_bank_line(unit, stale, invoice_id, "owner"); }));
  db::UnitOfWork unit(*pool);
  const models::Invoice invoice = invoices::find_invoice(unit, invoice_id).value();
  EXPECT_EQ(money::to_decimal(40), money::to_decimal(invoice.amount_paid)) << "one payment, not two";
  // Ends this unit before count() opens another from the same pool.
  unit.close();
  EXPECT_EQ(1, count("SELECT COUNT(*) FROM journal_entries WHERE entry_type = 'PAYMENT'"));
}

TEST_F(BankLines, TheListIsNewestFirstAndStopsAtItsLimit) {
  {
    db::UnitOfWork unit(*pool);
    for (int i = 0; i < bank::listed_lines_limit + 5; ++i) {
      models::BankTransaction line;
      // Dates alternate with rising ids, so neither insertion order nor id alone gives the
      // expected list.
      line.date = i % 2 ? "2026-04-02" : "2026-04-01";
      line.amount = -10.0;
      line.description = "SPARK NZ";
      models::insert_bank_transaction(unit, line);
    }
    unit.commit();
  }
  db::UnitOfWork unit(*pool);
  const std::vector<bank::ListedLine> listed = bank::list_bank_lines(unit, models::BankLineView::to_code);
  // Stops the test on a wrong size, because front() and back() below need a filled list.
  ASSERT_EQ(static_cast<std::size_t>(bank::listed_lines_limit), listed.size());
  for (std::size_t i = 1; i < listed.size(); ++i) {
    const auto& before = listed[i - 1].line;
    const auto& after = listed[i].line;
    // ISO dates compare as text in calendar order. The id breaks ties, and the strict comparison
    // also fails if a line is listed twice.
    EXPECT_TRUE(before.date > after.date || (before.date == after.date && before.id > after.id)) << i;
  }
  EXPECT_EQ("2026-04-02", listed.front().line.date);
  // Looks at the last line, so suggestions must reach the end of the list.
  EXPECT_EQ(std::optional<std::string>("6-7000"), listed.back().suggestion.code);
}

}  // namespace
}  // namespace quorva
