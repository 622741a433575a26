// The GST return read from a real SQLite file: which entries settle GST and stay out, equipment
// bought and sold, voided entries, registration dates, payments on documents from before the
// registration, snapshots filed twice, and the lines listed under the return.

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/books/account.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/tax/gst/gst.hpp"
#include "services/tax/gst_periods/gst_periods.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;

Decimal dec(std::string_view text) { return money::to_decimal(text); }
clock::Date date(std::string_view text) { return *clock::parse_iso_date(text); }

LineInput debit(std::string code, std::string_view amount, std::string tax_code = "GST") {
  return LineInput{.account_code = std::move(code), .debit = dec(amount), .tax_code = std::move(tax_code)};
}

LineInput credit(std::string code, std::string_view amount, std::string tax_code = "GST") {
  return LineInput{.account_code = std::move(code), .credit = dec(amount), .tax_code = std::move(tax_code)};
}

class GstReturnBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    set("gst_registered", "true");
  }

  void set(std::string_view key, const std::string& value) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, key, value);
  }

  long long post(std::string_view on, std::vector<LineInput> lines, std::string description = "Entry") {
    db::UnitOfWork unit(*pool);
    return ledger::post_entry(unit, date(on), description, "", EntryType::MANUAL, lines).id;
  }

  gst::GstReturn figures(std::string_view start = "2026-04-01", std::string_view end = "2026-05-31") {
    db::UnitOfWork unit(*pool);
    return gst::calculate_gst_return(unit, date(start), date(end));
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(GstReturnBooks, EntriesThatSettleGstStayOutOfTheReturn) {
  post("2026-04-02", {debit("1-1000", "115", "EXEMPT"), credit("4-1000", "100"), credit("2-2000", "15")}, "Sale");
  // Paying Inland Revenue, and moving GST paid to the refund account by its name: not supplies.
  post("2026-04-20", {debit("2-2000", "15", "EXEMPT"), credit("1-1000", "15", "EXEMPT")}, "GST paid to IRD");
  post("2026-04-21", {debit("1-1400", "40", "EXEMPT"), credit("2-2100", "40", "EXEMPT")}, "GST refund due");
  // A renamed GST account still settles with the bank alone.
  {
    db::UnitOfWork unit(*pool);
    models::Account output = *models::load_account(unit, "2-2000");
    output.name = "Output tax";
    models::save_account(unit, output);
    unit.commit();
  }
  post("2026-04-22", {debit("2-2000", "5", "EXEMPT"), credit("1-1000", "5", "EXEMPT")}, "Second payment");
  // GST against an expense is a supply adjustment, not a settlement.
  post("2026-04-23", {debit("6-8000", "2", "EXEMPT"), credit("2-2000", "2", "EXEMPT")}, "Correction");

  const gst::GstReturn got = figures();
  EXPECT_EQ(dec("17"), got.output_gst_total);
  EXPECT_EQ(dec("0"), got.input_gst_total);
  EXPECT_EQ(dec("15"), got.box8);
  EXPECT_EQ(dec("2"), got.box9_adjustment);
  EXPECT_EQ(dec("17"), got.box15);
  EXPECT_EQ(2, got.transaction_count) << "the sale and the correction";
}

TEST_F(GstReturnBooks, EquipmentBoughtAndSoldWithGst) {
  post("2026-04-03", {debit("1-2000", "1000"), debit("2-2100", "150"), credit("1-1000", "1150", "EXEMPT")}, "Van");
  post("2026-05-03", {debit("1-1000", "460", "EXEMPT"), credit("1-2000", "400"), credit("2-2000", "60")}, "Old van");
  const gst::GstReturn got = figures();
  EXPECT_EQ(dec("460"), got.box5);
  EXPECT_EQ(dec("60"), got.box8);
  EXPECT_EQ(dec("1150"), got.box11);
  EXPECT_EQ(dec("150"), got.box12);
  EXPECT_EQ(dec("-90"), got.box15);
  EXPECT_EQ(dec("400"), got.sales_subject_to_gst);
}

TEST_F(GstReturnBooks, AVoidedEntryAndItsReversalCancelOut) {
  const long long sale =
      post("2026-04-02", {debit("1-1000", "115", "EXEMPT"), credit("4-1000", "100"), credit("2-2000", "15")});
  {
    db::UnitOfWork unit(*pool);
    ledger::void_entry(unit, sale, "typo");
  }
  const gst::GstReturn got = figures();
  EXPECT_EQ(dec("0"), got.box5);
  EXPECT_EQ(dec("0"), got.box15);
  EXPECT_EQ(2, got.transaction_count);
  set("gst_accounting_basis", "payments");
  EXPECT_EQ(dec("0"), figures().box5) << "a reversal of an ordinary entry counts on the payments basis too";
}

TEST_F(GstReturnBooks, RegistrationDecidesWhatCounts) {
  post("2026-04-10", {debit("1-1000", "115", "EXEMPT"), credit("4-1000", "100"), credit("2-2000", "15")});
  post("2026-05-10", {debit("1-1000", "230", "EXEMPT"), credit("4-1000", "200"), credit("2-2000", "30")});

  set("gst_registered_from", "2026-05-01");
  gst::GstReturn got = figures();
  EXPECT_TRUE(got.gst_registered);
  EXPECT_EQ("2026-05-01", got.gst_registered_from);
  EXPECT_EQ(dec("230"), got.box5) << "only from the registration date";

  got = figures("2026-04-01", "2026-04-30");
  EXPECT_FALSE(got.gst_registered) << "the period ends before the registration";
  EXPECT_EQ(dec("0"), got.box5);
  const nlohmann::json record = gst::gst_return_record(got);
  EXPECT_FALSE(record.contains("box10"));
  EXPECT_FALSE(record.contains("box15"));
  EXPECT_EQ(0.0, record.at("box20").get<double>());

  set("gst_registered_from", "2026-02-30");  // not a real date: as if not set
  EXPECT_EQ(dec("345"), figures().box5);
  EXPECT_EQ("", figures().gst_registered_from);

  set("gst_registered", "false");
  EXPECT_FALSE(figures().gst_registered);
  EXPECT_EQ(dec("0"), figures().box8);

  set("gst_registered", "true");
  got = figures("2026-05-31", "2026-04-01");
  EXPECT_EQ(dec("0"), got.box5) << "a start after the end reads nothing";
}

TEST_F(GstReturnBooks, PaymentsOnDocumentsFromBeforeTheRegistrationAddNothing) {
  set("gst_accounting_basis", "payments");
  long long customer = 0;
  {
    db::UnitOfWork unit(*pool);
    contacts::ContactForm form;
    form.name = "Aroha Ngata";
    form.type = "CUSTOMER";
    customer = contacts::create_contact(unit, form).id;
  }
  auto invoice_on = [&](std::string_view on) {
    db::UnitOfWork unit(*pool);
    invoices::NewDocument document;
    document.contact_id = customer;
    document.date = date(on);
    document.lines = {{"Design", "1", "100", "4-1000", "GST"}};
    document.post_now = true;
    invoices::Invoice invoice = invoices::create_invoice(unit, document);
    invoices::record_payment(unit, invoice, date("2026-05-20"), std::string("115"));
  };
  invoice_on("2026-03-20");
  invoice_on("2026-05-02");
  set("gst_registered_from", "2026-04-01");
  const gst::GstReturn got = figures();
  EXPECT_EQ(dec("115"), got.box5);
  EXPECT_EQ(dec("15"), got.box8);
  EXPECT_EQ(2, got.transaction_count) << "both payments are counted; the older document's adds nothing";
}

TEST_F(GstReturnBooks, FilingAgainKeepsTheFirstFilingDate) {
  db::UnitOfWork unit(*pool);
  const gst_periods::GstPeriod saved =
      gst_periods::save_period(unit, date("2026-04-01"), date("2026-05-31"), "Filed on myIR");
  EXPECT_EQ("OPEN", saved.status);
  EXPECT_EQ(dec("0"), money::to_decimal(saved.gst_payable));
  EXPECT_EQ(date("2026-06-20"), gst_periods::mark_period_filed(unit, saved.id, date("2026-06-20"))->filed_date);
  EXPECT_EQ(date("2026-06-20"), gst_periods::mark_period_filed(unit, saved.id, date("2026-07-01"))->filed_date);
  EXPECT_EQ(date("2026-06-20"), models::load_gst_period(unit, saved.id)->filed_date);
  EXPECT_FALSE(gst_periods::mark_period_filed(unit, saved.id + 1).has_value());
}

TEST_F(GstReturnBooks, EntriesBackDatedIntoThePeriodLongAfterCount) {
  // In the period: the first entry, one posted among later months' entries, and one posted after
  // thousands of them (a separate run of ids to read).
  auto sale = [](std::string_view amount) {
    return std::vector<LineInput>{debit("1-1000", amount, "EXEMPT"), credit("4-1000", amount)};
  };
  post("2026-04-02", sale("100"));
  {
    db::UnitOfWork unit(*pool);
    for (int i = 0; i < 2600; ++i) {
      const std::string_view on = i == 10 ? "2026-05-30" : "2026-07-15";
      ledger::post_entry(unit, date(on), "Sale", "", EntryType::MANUAL, sale(i == 10 ? "20" : "1"), "system", false);
    }
    unit.commit();
  }
  post("2026-04-30", sale("3"));
  const gst::GstReturn got = figures();
  EXPECT_EQ(dec("123"), got.sales_subject_to_gst);
  EXPECT_EQ(3, got.transaction_count);
  EXPECT_EQ(dec("2599"), figures("2026-07-01", "2026-07-31").sales_subject_to_gst);
}

TEST_F(GstReturnBooks, OneSnapshotPerRangeUnlessOlderBooksAlreadyHoldTwo) {
  auto insert = [&](db::UnitOfWork& unit) {
    unit.execute("INSERT INTO gst_periods (period_start, period_end) VALUES ('2026-04-01', '2026-05-31')");
  };
  {
    db::UnitOfWork unit(*pool);
    insert(unit);
    EXPECT_THROW(insert(unit), SQLite::Exception) << "the unique range index";
  }
  {
    db::UnitOfWork unit(*pool);
    unit.execute("DROP INDEX ux_gst_period_range");
    insert(unit);
    insert(unit);
    unit.commit();
  }
  EXPECT_NO_THROW(migrations::run_migrations(*pool)) << "the books still open, keeping both snapshots";
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(2u, gst_periods::saved_periods(unit).size());
}

TEST_F(GstReturnBooks, TheLinesListedUnderTheReturn) {
  post("2026-04-02", {debit("1-1000", "115", "EXEMPT"), credit("4-1000", "100"), credit("2-2000", "15")}, "Web design");
  {
    db::UnitOfWork unit(*pool);
    ledger::post_entry(
        unit, date("2026-04-05"), "", "", EntryType::MANUAL,
        {LineInput{.account_code = "6-8000", .debit = dec("12.50"), .description = "Card fee", .tax_code = "EXEMPT"},
         credit("1-1000", "12.50", "EXEMPT")});
    ledger::post_entry(unit, date("2026-04-06"), "", "", EntryType::MANUAL,
                       {debit("6-3000", "20"), debit("2-2100", "3"), credit("1-1000", "23", "EXEMPT")});
  }
  db::UnitOfWork unit(*pool);
  const std::vector<gst::GstTransaction> rows = gst::gst_transactions(unit, date("2026-04-01"), date("2026-05-31"));
  ASSERT_EQ(3u, rows.size()) << "bank and GST account lines are not listed";
  EXPECT_EQ("Web design", rows[0].description) << "the entry's description when the line has none";
  EXPECT_EQ("4-1000 Sales & Services", rows[0].account);
  EXPECT_TRUE(rows[0].is_income);
  EXPECT_EQ(dec("100"), rows[0].net);
  EXPECT_EQ(dec("15"), rows[0].gst);
  EXPECT_EQ(dec("115"), rows[0].gross);
  EXPECT_EQ("Card fee", rows[1].description);
  EXPECT_EQ("EXEMPT", rows[1].tax_code);
  EXPECT_EQ(dec("-12.50"), rows[1].net);
  EXPECT_EQ(dec("0"), rows[1].gst);
  EXPECT_EQ("Office Supplies & Stationery", rows[2].description) << "else the account's name";
  EXPECT_EQ(dec("-23"), rows[2].gross);
  EXPECT_EQ(3, gst::count_gst_transactions(unit, date("2026-04-01"), date("2026-05-31")));
  EXPECT_EQ(1u, gst::gst_transactions(unit, date("2026-04-01"), date("2026-05-31"), 1).size());
}

}  // namespace
}  // namespace quorva
