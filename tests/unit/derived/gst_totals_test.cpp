// The daily GST totals the triggers keep always equal totals built afresh from the journal, and what
// the lines add up to in exact decimals, whatever is written: posting, voiding, a draft posted, an
// entry re-dated or re-typed, lines changed, moved and deleted by hand, entries deleted, document
// lines written and changed, invoices and bills posted, paid, reversed and voided at amounts whose
// cents a double does not hold exactly. Books from before the totals existed get them filled, and
// the return read from them matches on both bases.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <functional>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "derived/derived_oracle.hpp"
#include "models/derived/account_totals.hpp"
#include "models/derived/gst_document_totals.hpp"
#include "models/derived/gst_totals.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/tax/gst/gst.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;

clock::Date date(std::string_view text) { return *clock::parse_iso_date(text); }

LineInput debit(std::string code, std::string_view amount, std::string tax_code = "GST") {
  return LineInput{
      .account_code = std::move(code), .debit = money::to_decimal(amount), .tax_code = std::move(tax_code)};
}
LineInput credit(std::string code, std::string_view amount, std::string tax_code = "GST") {
  return LineInput{
      .account_code = std::move(code), .credit = money::to_decimal(amount), .tax_code = std::move(tax_code)};
}

// Every row of the three tables that holds anything, as text, in key order.
std::string contents(db::UnitOfWork& unit) {
  std::string text;
  for (const char* sql :
       {"SELECT date, entry_type, account_code, tax_code, side, debit_cents, credit_cents, line_count "
        "FROM gst_daily_totals WHERE line_count <> 0 OR debit_cents <> 0 OR credit_cents <> 0 ORDER BY 1, 2, 3, 4, 5",
        "SELECT date, entry_type, entries FROM gst_daily_entries WHERE entries <> 0 ORDER BY 1, 2",
        "SELECT entry_id, gst_lines, other_lines FROM gst_entry_mix WHERE gst_lines <> 0 OR other_lines <> 0 "
        "ORDER BY 1",
        "SELECT invoice_id, standard_cents, zero_rated_cents, exempt_cents FROM gst_document_sums "
        "WHERE standard_cents <> 0 OR zero_rated_cents <> 0 OR exempt_cents <> 0 ORDER BY 1",
        "SELECT entry_id, receivables_credit_cents, payables_debit_cents FROM control_account_cash "
        "WHERE receivables_credit_cents <> 0 OR payables_debit_cents <> 0 ORDER BY 1",
        "SELECT date, entry_id, document_id, receivables_credit_cents, payables_debit_cents, document_kind, "
        "document_date, total_cents, tax_cents, standard_cents, zero_rated_cents, exempt_cents FROM "
        "gst_document_payments "
        "WHERE receivables_credit_cents <> 0 OR payables_debit_cents <> 0 ORDER BY 1, 2"}) {
    SQLite::Statement query(unit.connection(), sql);
    while (query.executeStep()) {
      for (int i = 0; i < query.getColumnCount(); ++i) text += query.getColumn(i).getString() + "|";
      text += "\n";
    }
    text += "--\n";
  }
  return text;
}

class GstTotals : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    db::UnitOfWork unit(*pool);
    settings::set(unit, "gst_registered", "true");
  }

  long long post(std::string_view on, std::vector<LineInput> lines, EntryType type = EntryType::MANUAL) {
    db::UnitOfWork unit(*pool);
    return ledger::post_entry(unit, date(on), "Entry", "", type, lines).id;
  }

  void sql(const std::string& statement) {
    db::UnitOfWork unit(*pool);
    unit.execute(statement);
    unit.commit();
  }

  // A write as the sqlite3 shell makes it: on a connection of its own, foreign keys not enforced.
  void by_hand(const std::string& statement) {
    SQLite::Database shell((folder.path / "quorva.db").string(), SQLite::OPEN_READWRITE);
    shell.exec(statement);
  }

  // What the triggers kept, and what a rebuild from the journal gives (the rebuild is rolled back).
  std::pair<std::string, std::string> kept_and_rebuilt() {
    db::UnitOfWork unit(*pool);
    const std::string kept = contents(unit);
    models::rebuild_gst_totals(unit);
    models::rebuild_gst_document_totals(unit);
    return {kept, contents(unit)};
  }

  long long contact(std::string name, std::string type) {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = std::move(name);
    form.type = std::move(type);
    return contacts::create_contact(unit, form).id;
  }

  // A posted invoice or bill with one unit of each price, GST-exclusive.
  long long document(long long contact_id, models::DocumentKind kind, std::string_view on,
                     const std::vector<std::pair<std::string, std::string>>& prices_and_codes) {
    db::UnitOfWork unit(*pool);
    invoices::NewDocument document;
    document.contact_id = contact_id;
    document.kind = kind;
    document.date = date(on);
    for (const auto& [price, code] : prices_and_codes) {
      document.lines.push_back({"Item", "1", price, kind == models::DocumentKind::BILL ? "6-3000" : "4-1000", code});
    }
    document.post_now = true;
    return invoices::create_invoice(unit, document).id;
  }

  // Records a payment of `amount` (the whole balance when nothing) on document `id`.
  void pay(long long id, std::string_view on, std::optional<std::string> amount = std::nullopt) {
    db::UnitOfWork unit(*pool);
    invoices::Invoice invoice = *models::load_invoice(unit, id);
    invoices::record_payment(unit, invoice, date(on), amount);
  }

  // The tables as the triggers kept them, and as rebuilt from the lines (rolled back), against
  // what the lines add up to in exact decimals.
  void expect_tables_follow_lines(const std::string& step) {
    db::UnitOfWork unit(*pool);
    const testing::DerivedTables expected = testing::expected_derived_tables(unit);
    EXPECT_EQ("", testing::derived_differences(expected, testing::stored_derived_tables(unit))) << "kept, " << step;
    models::rebuild_account_daily_totals(unit);
    models::rebuild_gst_totals(unit);
    models::rebuild_gst_document_totals(unit);
    EXPECT_EQ("", testing::derived_differences(expected, testing::stored_derived_tables(unit))) << "rebuilt, " << step;
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(GstTotals, TriggersKeepTheTotalsOfEveryWrite) {
  const long long sale =
      post("2026-04-02", {debit("1-1100", "115", "EXEMPT"), credit("4-1000", "100"), credit("2-2000", "15")},
           EntryType::INVOICE);
  post("2026-04-03", {debit("1-2000", "1000"), debit("2-2100", "150"), credit("1-1000", "1150", "EXEMPT")});
  const long long settlement = post("2026-04-20", {debit("2-2000", "15", "EXEMPT"), credit("1-1000", "15", "EXEMPT")});
  const long long voided = post("2026-04-21", {debit("6-8000", "20"), debit("2-2100", "3"), credit("1-1000", "23")});
  {
    db::UnitOfWork unit(*pool);
    ledger::void_entry(unit, voided, "typo");
  }
  // A draft written by hand, then posted; an entry written with its lines before it.
  by_hand("INSERT INTO journal_entries (id, date, entry_type, status) VALUES (500, '2026-04-25', 'MANUAL', 'DRAFT')");
  by_hand(
      "INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit, tax_code) VALUES "
      "(500, '6-8000', 40, 0, 'GST'), (500, '1-1000', 0, 40, NULL)");
  auto check = [&](const std::string& step) {
    auto [kept, rebuilt] = kept_and_rebuilt();
    EXPECT_EQ(rebuilt, kept) << "after: " << step;
    db::UnitOfWork unit(*pool);
    testing::DerivedTables expected = testing::expected_derived_tables(unit);
    testing::DerivedTables stored = testing::stored_derived_tables(unit);
    // The account totals follow no entry written after its lines or deleted (nothing the program does).
    expected.erase("account_daily_totals");
    stored.erase("account_daily_totals");
    EXPECT_EQ("", testing::derived_differences(expected, stored)) << "after: " << step;
  };
  check("posting, voiding and a draft");

  const std::vector<std::string> writes = {
      "UPDATE journal_entries SET status = 'POSTED' WHERE id = 500",
      "UPDATE journal_entries SET date = '2026-05-09' WHERE id = " + std::to_string(sale),
      "UPDATE journal_entries SET entry_type = 'BANK' WHERE id = " + std::to_string(settlement),
      "UPDATE journal_lines SET debit = 41.5, tax_code = 'ZERO' WHERE journal_entry_id = 500 AND debit > 0",
      "UPDATE journal_lines SET account_code = '4-1000', debit = 0, credit = 12 WHERE journal_entry_id = 500 "
      "AND debit > 0",
      "UPDATE journal_lines SET journal_entry_id = " + std::to_string(settlement) +
          " WHERE journal_entry_id = 500 AND account_code = '1-1000'",
      "DELETE FROM journal_lines WHERE journal_entry_id = 500",
      "INSERT INTO journal_lines (id, journal_entry_id, account_code, debit, credit) VALUES (9000, 777, '6-8000', 5, "
      "0)",
      "INSERT INTO journal_entries (id, date, entry_type, status) VALUES (777, '2026-04-30', 'MANUAL', 'POSTED')",
      "DELETE FROM journal_entries WHERE id = 777",
      "UPDATE journal_entries SET status = 'DRAFT' WHERE id = " + std::to_string(sale),
      // The control accounts: a receivable line moved to payables, then to another account.
      "UPDATE journal_lines SET account_code = '2-1000', debit = 7.25 WHERE journal_entry_id = " +
          std::to_string(sale) + " AND account_code = '1-1100'",
      "UPDATE journal_lines SET account_code = '6-8000' WHERE journal_entry_id = " + std::to_string(sale) +
          " AND account_code = '2-1000'",
      "INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit) VALUES (" +
          std::to_string(settlement) + ", '1-1100', 0, 99.99)",
      // Document lines, taxed every way their codes are typed.
      "INSERT INTO invoice_lines (invoice_id, description, amount, tax_code) VALUES (42, 'a', 100, 'GST'), "
      "(42, 'b', 20.5, 'zero'), (42, 'c', 5, ' Exempt '), (42, 'd', 1, NULL), (43, 'e', 3, '')",
      "UPDATE invoice_lines SET amount = 64.1, tax_code = 'ZERO' WHERE description = 'a'",
      "UPDATE invoice_lines SET invoice_id = 43 WHERE description = 'c'",
      "DELETE FROM invoice_lines WHERE description IN ('b', 'e')",
      "INSERT INTO invoices (id, invoice_number, contact_id, kind, date, due_date, total, tax_amount) VALUES "
      "(43, 'INV-43', 1, 'INVOICE', '2026-04-01', '2026-04-30', 115, 15)",
      // Payments: one posted, re-dated, moved to another document, made a draft and back, its
      // lines changed, written by hand with its lines first, and deleted.
      "UPDATE journal_entries SET status = 'POSTED', entry_type = 'PAYMENT', source_invoice_id = 42 WHERE id = " +
          std::to_string(sale),
      "UPDATE journal_entries SET date = '2026-06-01', source_invoice_id = 43 WHERE id = " + std::to_string(sale),
      "UPDATE journal_lines SET account_code = '1-1100', credit = 115, debit = 0 WHERE journal_entry_id = " +
          std::to_string(sale) + " AND account_code = '6-8000'",
      "UPDATE journal_entries SET status = 'DRAFT' WHERE id = " + std::to_string(sale),
      "UPDATE journal_entries SET status = 'VOID' WHERE id = " + std::to_string(sale),
      "INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit) VALUES (778, '2-1000', 40, 0), "
      "(778, '1-1000', 0, 40)",
      "INSERT INTO journal_entries (id, date, entry_type, status, source_invoice_id) VALUES "
      "(778, '2026-04-30', 'PAYMENT', 'POSTED', 43)",
      // The paid document changes under its payment: amounts and date, lines, kind, then it goes.
      "UPDATE invoices SET total = 230.1, tax_amount = 30.01, date = '2026-03-01' WHERE id = 43",
      "INSERT INTO invoice_lines (invoice_id, description, amount, tax_code) VALUES (43, 'f', 200, 'GST')",
      "UPDATE invoices SET kind = 'BILL' WHERE id = 43",
      "DELETE FROM invoices WHERE id = 43",
      "INSERT INTO invoices (id, invoice_number, contact_id, kind, date, due_date, total, tax_amount) VALUES "
      "(43, 'INV-43', 1, 'INVOICE', '2026-04-02', '2026-04-30', 57.5, 7.5)",
      "DELETE FROM journal_lines WHERE journal_entry_id = 778 AND account_code = '1-1000'",
      "DELETE FROM journal_entries WHERE id = " + std::to_string(sale),
  };
  for (const std::string& write : writes) {
    by_hand(write);
    check(write);
  }
}

TEST_F(GstTotals, OlderBooksGetTheirTotalsAndTheReturnReadsThem) {
  post("2026-04-02", {debit("1-1000", "230", "EXEMPT"), credit("4-1000", "200"), credit("2-2000", "30")});
  post("2026-04-20", {debit("2-2000", "30", "EXEMPT"), credit("1-1000", "30", "EXEMPT")});
  post("2026-05-02", {debit("6-8000", "100"), debit("2-2100", "15"), credit("1-1000", "115", "EXEMPT")});
  auto figures = [&] {
    db::UnitOfWork unit(*pool);
    return gst::calculate_gst_return(unit, date("2026-04-01"), date("2026-05-31"));
  };
  const gst::GstReturn before = figures();
  EXPECT_EQ(money::to_decimal("30"), before.box8);
  EXPECT_EQ(money::to_decimal("15"), before.box12);
  EXPECT_EQ(2, before.transaction_count) << "the payment to Inland Revenue is no supply";

  // Books written before the totals existed.
  sql("DROP TABLE gst_daily_totals");
  sql("DROP TABLE gst_daily_entries");
  sql("DROP TABLE gst_entry_mix");
  sql("DROP TABLE gst_document_sums");
  sql("DROP TABLE control_account_cash");
  sql("DROP TABLE gst_document_payments");
  // The payments table as it was before it carried its documents, with one of its triggers.
  sql("CREATE TABLE gst_payments (date DATE NOT NULL, entry_id INTEGER NOT NULL, document_id INTEGER, "
      "receivables_credit_cents INTEGER NOT NULL DEFAULT 0, payables_debit_cents INTEGER NOT NULL DEFAULT 0, "
      "PRIMARY KEY (date, entry_id)) WITHOUT ROWID");
  sql("CREATE TRIGGER gst_payments_entry_delete AFTER DELETE ON journal_entries BEGIN "
      "DELETE FROM gst_payments WHERE entry_id = OLD.id; END");
  migrations::run_migrations(*pool);
  {
    db::UnitOfWork unit(*pool);
    SQLite::Statement left(unit.connection(), "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'gst_payments%'");
    left.executeStep();
    EXPECT_EQ(0, left.getColumn(0).getInt()) << "the superseded table and its triggers are gone";
  }
  auto [kept, rebuilt] = kept_and_rebuilt();
  EXPECT_EQ(rebuilt, kept);
  EXPECT_NE(std::string::npos, kept.find("2026-05-02|MANUAL|6-8000|GST|1|10000|0|1|"));
  EXPECT_EQ(gst::gst_return_record(before), gst::gst_return_record(figures()));
}

// Prices whose cents a double does not hold exactly (1.15 is 114.999... cents) and whose GST falls
// on or near the half cent, through every way a document moves in the ledger.
TEST_F(GstTotals, EveryTableFollowsTheLinesToTheCent) {
  using models::DocumentKind;
  const long long customer = contact("Aroha Ngata", "CUSTOMER");
  const long long supplier = contact("Kauri Supplies", "SUPPLIER");
  long long sale = 0, second_sale = 0, bill = 0;
  auto reverse_payments = [&](long long id) {
    db::UnitOfWork unit(*pool);
    invoices::Invoice invoice = *models::load_invoice(unit, id);
    invoices::reverse_payments(unit, invoice, "Paid into the wrong account");
  };
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"an invoice at awkward prices (GST 1.15 + 0.04), zero-rated and exempt lines",
       [&] {
         sale = document(customer, DocumentKind::INVOICE, "2026-04-02",
                         {{"7.67", "GST"}, {"0.29", "GST"}, {"4.35", "ZERO"}, {"19.99", "EXEMPT"}});
       }},
      {"an invoice whose GST falls on the half cent (0.045, 0.345, 0.1725)",
       [&] {
         second_sale = document(customer, DocumentKind::INVOICE, "2026-04-03",
                                {{"0.30", "GST"}, {"2.30", "GST"}, {"1.15", "GST"}});
       }},
      {"a bill whose GST falls on the half cent (2.9985, 0.645, 0.015, 0.285)",
       [&] {
         bill = document(supplier, DocumentKind::BILL, "2026-04-04",
                         {{"19.99", "GST"}, {"4.30", "GST"}, {"0.10", "GST"}, {"1.90", "GST"}});
       }},
      {"two part payments on the invoice",
       [&] {
         pay(sale, "2026-04-10", "19.99");
         pay(sale, "2026-04-11", "0.29");
       }},
      {"the second invoice and the bill paid in full",
       [&] {
         pay(second_sale, "2026-04-12");
         pay(bill, "2026-04-12");
       }},
      {"the invoice's payments reversed", [&] { reverse_payments(sale); }},
      {"the invoice voided",
       [&] {
         db::UnitOfWork unit(*pool);
         invoices::Invoice invoice = *models::load_invoice(unit, sale);
         invoices::void_invoice(unit, invoice, "Sent to the wrong customer");
       }},
      {"the bill's payment reversed and a part paid again",
       [&] {
         reverse_payments(bill);
         pay(bill, "2026-05-02", "1.15");
       }},
      {"journal entries at awkward amounts, one voided",
       [&] {
         post("2026-04-20", {debit("6-8000", "19.99"), debit("2-2100", "4.35"), credit("1-1000", "24.34", "EXEMPT")});
         const long long wrong = post(
             "2026-04-21", {debit("1-1000", "1.15", "EXEMPT"), credit("4-1000", "0.29"), credit("2-2000", "0.86")});
         db::UnitOfWork unit(*pool);
         ledger::void_entry(unit, wrong, "typo");
       }},
  };
  for (const Step& step : steps) {
    step.run();
    expect_tables_follow_lines(step.what);
  }
}

TEST_F(GstTotals, TheReturnReadsTheCentsOfAwkwardAmountsOnBothBases) {
  using models::DocumentKind;
  const long long customer = contact("Aroha Ngata", "CUSTOMER");
  const long long supplier = contact("Kauri Supplies", "SUPPLIER");
  // GST 1.15 on 7.67 and 0.29 on 1.90 (0.285), both paid; GST 0.65 on 4.35 left owing.
  pay(document(customer, DocumentKind::INVOICE, "2026-04-02", {{"7.67", "GST"}}), "2026-04-05");
  pay(document(supplier, DocumentKind::BILL, "2026-04-03", {{"1.90", "GST"}}), "2026-04-06");
  document(customer, DocumentKind::INVOICE, "2026-04-07", {{"4.35", "GST"}});
  struct Case {
    const char* basis;
    const char *box5, *box8, *box11, *box12;
  };
  for (const Case& c :
       {Case{"invoice", "13.82", "1.80", "2.19", "0.29"}, Case{"payments", "8.82", "1.15", "2.19", "0.29"}}) {
    {
      db::UnitOfWork unit(*pool);
      settings::set(unit, "gst_accounting_basis", c.basis);
    }
    db::UnitOfWork unit(*pool);
    const gst::GstReturn got = gst::calculate_gst_return(unit, date("2026-04-01"), date("2026-05-31"));
    EXPECT_EQ(money::to_decimal(c.box5), got.box5) << c.basis;
    EXPECT_EQ(money::to_decimal(c.box8), got.box8) << c.basis;
    EXPECT_EQ(money::to_decimal(c.box11), got.box11) << c.basis;
    EXPECT_EQ(money::to_decimal(c.box12), got.box12) << c.basis;
  }
}

}  // namespace
}  // namespace quorva
