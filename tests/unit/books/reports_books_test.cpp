// The reports over real books: a SQLite file with entries posted through the ledger and
// documents made through the invoice service.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "models/frame/settings.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/documents.hpp"
#include "services/books/reports/queries.hpp"
#include "services/books/reports/reports.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

Decimal d(std::string_view text) { return money::to_decimal(text); }

}  // namespace

// Decimals print as text in failures.
void PrintTo(const Decimal& value, std::ostream* out) { *out << value.to_string(); }

namespace {

LineInput dr(std::string code, std::string_view amount) {
  return {.account_code = std::move(code), .debit = d(amount)};
}
LineInput cr(std::string code, std::string_view amount) {
  return {.account_code = std::move(code), .credit = d(amount)};
}

class ReportBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    unit = std::make_unique<db::UnitOfWork>(*pool);
  }

  // A sale of `gross` including GST into the bank.
  models::JournalEntry sale(std::string_view gross, std::string_view net, std::string_view gst, clock::Date date) {
    return ledger::post_entry(*unit, date, "Sale", "S1", EntryType::MANUAL,
                              {dr("1-1000", gross), cr("4-1000", net), cr("2-2000", gst)});
  }

  models::Invoice document(models::DocumentKind kind, std::string_view price, clock::Date date, clock::Date due) {
    invoices::NewDocument doc;
    doc.contact_id = contact_id();
    doc.date = date;
    doc.due_date = due;
    doc.kind = kind;
    doc.post_now = true;
    doc.lines = {{"Work", "1", std::string(price), kind == models::DocumentKind::INVOICE ? "4-1000" : "6-9000", ""}};
    return invoices::create_invoice(*unit, doc);
  }

  long long contact_id() {
    if (!contact) {
      contacts::ContactForm form;
      form.name = "Aroha <Ltd>";
      contact = contacts::create_contact(*unit, form).id;
    }
    return *contact;
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<db::UnitOfWork> unit;
  std::optional<long long> contact;
};

TEST_F(ReportBooks, EmptyBooksGiveZeroTotalsAndEmptyLists) {
  const auto pl = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_TRUE(pl.income_items.empty());
  EXPECT_EQ(pl.net_profit, d("0"));
  const auto bs = reports::balance_sheet(*unit, day(2026, 4, 30));
  EXPECT_EQ(bs.difference, d("0"));
  ASSERT_EQ(bs.equity_items.size(), 1u);  // the profit line is always there
  EXPECT_EQ(bs.equity_items[0].name, "Profit for the year to date");
  EXPECT_TRUE(reports::trial_balance(*unit).rows.empty());
  EXPECT_TRUE(reports::trial_balance(*unit).balanced);
  EXPECT_TRUE(reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30)).empty());
  EXPECT_TRUE(reports::cash_movement(*unit, day(2026, 4, 1), day(2026, 4, 30)).months.empty());
  EXPECT_EQ(reports::aged_documents(*unit).total, d("0"));
}

TEST_F(ReportBooks, ASaleShowsInEveryReportAndVoidingRemovesIt) {
  const auto entry = sale("115.00", "100.00", "15.00", day(2026, 4, 2));
  auto pl = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_EQ(pl.income, d("100"));
  EXPECT_EQ(pl.expenses, d("0"));
  EXPECT_EQ(pl.net_profit, d("100"));

  auto bs = reports::balance_sheet(*unit, day(2026, 4, 30));
  ASSERT_FALSE(bs.asset_items.empty());
  EXPECT_EQ(bs.asset_items[0].code, "1-1000");
  EXPECT_EQ(bs.asset_items[0].amount, d("115"));
  ASSERT_FALSE(bs.liability_items.empty());
  EXPECT_EQ(bs.liability_items[0].name, "GST to pay");
  EXPECT_EQ(bs.liability_items[0].amount, d("15"));
  EXPECT_EQ(bs.net_profit, d("100"));
  EXPECT_EQ(bs.difference, d("0"));

  const auto tb = reports::trial_balance(*unit, day(2026, 4, 30));
  EXPECT_EQ(tb.rows.size(), 3u);
  EXPECT_EQ(tb.total_debit, d("115"));
  EXPECT_TRUE(tb.balanced);
  EXPECT_TRUE(reports::trial_balance(*unit, day(2026, 4, 1)).rows.empty());  // before the sale

  const auto cash = reports::cash_movement(*unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_EQ(cash.money_in, d("115"));
  ASSERT_EQ(cash.months.size(), 1u);
  EXPECT_EQ(cash.months[0].label, "Apr 2026");

  ledger::void_entry(*unit, entry.id, "Wrong");
  pl = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_TRUE(pl.income_items.empty());
  EXPECT_EQ(pl.net_profit, d("0"));
  bs = reports::balance_sheet(*unit, day(2026, 4, 30));
  EXPECT_TRUE(bs.asset_items.empty());
  EXPECT_TRUE(bs.liability_items.empty());
  EXPECT_TRUE(reports::trial_balance(*unit).rows.empty());
  EXPECT_EQ(reports::cash_movement(*unit, day(2026, 4, 1), day(2026, 4, 30)).net, d("0"));
}

TEST_F(ReportBooks, GstPaidBackIsAnAssetAndProfitEqualsTheChangeInEquity) {
  ledger::post_entry(*unit, day(2026, 4, 1), "Owner puts money in", "", EntryType::MANUAL,
                     {dr("1-1000", "5000.00"), cr("3-1000", "5000.00")});
  ledger::post_entry(*unit, day(2026, 4, 3), "Laptop", "", EntryType::MANUAL,
                     {dr("6-3000", "2000.00"), dr("2-2100", "300.00"), cr("1-1000", "2300.00")});
  sale("230.00", "200.00", "30.00", day(2026, 4, 5));

  const auto bs = reports::balance_sheet(*unit, day(2026, 4, 30));
  ASSERT_FALSE(bs.asset_items.empty());
  EXPECT_EQ(bs.asset_items[0].name, "GST refund due");
  EXPECT_EQ(bs.asset_items[0].amount, d("270"));
  EXPECT_EQ(bs.difference, d("0"));
  EXPECT_EQ(bs.equity, d("5000"));
  EXPECT_EQ(bs.net_profit, d("-1800"));

  // Profit of a period equals the change in total equity over it (no owner movements in April after day 1).
  const auto before = reports::balance_sheet(*unit, day(2026, 4, 1));
  const auto pl = reports::profit_and_loss(*unit, day(2026, 4, 2), day(2026, 4, 30));
  EXPECT_EQ(pl.net_profit, bs.total_equity - before.total_equity);
}

TEST_F(ReportBooks, ThirteenExpensesAreGroupedTwelveAreNot) {
  const char* codes[] = {"5-1000", "5-2000", "6-1000", "6-2000", "6-2100", "6-3000", "6-3100",
                         "6-4000", "6-4100", "6-5000", "6-6000", "6-7000", "6-8000"};
  int amount = 10;
  for (const char* code : codes) {
    const std::string value = std::to_string(amount += 10) + ".00";
    ledger::post_entry(*unit, day(2026, 4, 2), "Spend", "", EntryType::MANUAL, {dr(code, value), cr("1-1000", value)});
  }
  // 5-1000 (20), 5-2000 (30) and 6-1000 (40) are the smallest: grouped under their names.
  auto pl = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 30));
  ASSERT_EQ(pl.expense_items.size(), 10u);
  EXPECT_EQ(pl.expense_items[0].code, "6-8000");
  EXPECT_EQ(pl.expense_items[9].code, "6-2000");
  ASSERT_EQ(pl.expense_groups.size(), 2u);
  EXPECT_EQ(pl.expense_groups[0].name, "Cost of sales");
  EXPECT_EQ(pl.expense_groups[0].amount, d("50"));
  EXPECT_EQ(pl.expense_groups[0].items.size(), 2u);
  EXPECT_EQ(pl.expense_groups[1].name, "Other expenses");
  EXPECT_EQ(pl.expense_groups[1].amount, d("40"));
  EXPECT_EQ(pl.expenses, d("1040"));  // every item, grouped or not

  const auto twelve = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 1));
  EXPECT_TRUE(twelve.expense_items.empty());
  // Reverse one account's spending so twelve remain with movement.
  ledger::post_entry(*unit, day(2026, 4, 3), "Refund", "", EntryType::MANUAL,
                     {dr("1-1000", "20.00"), cr("5-1000", "20.00")});
  pl = reports::profit_and_loss(*unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_EQ(pl.expense_items.size(), 12u);
  EXPECT_TRUE(pl.expense_groups.empty());
  EXPECT_EQ(pl.expense_items[0].code, "5-2000");  // code order
}

TEST_F(ReportBooks, GeneralLedgerShowsOnlyAccountsWithLinesAndRunsFromTheOpening) {
  sale("115.00", "100.00", "15.00", day(2026, 3, 10));
  ledger::post_entry(*unit, day(2026, 4, 4), "Power", "INV-9", EntryType::MANUAL,
                     {dr("6-2100", "40.00"), cr("1-1000", "40.00")});
  auto sections = reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30));
  ASSERT_EQ(sections.size(), 2u);  // bank and power; sales and GST only have opening balances
  EXPECT_EQ(sections[0].code, "1-1000");
  EXPECT_EQ(sections[0].opening, d("115"));
  ASSERT_EQ(sections[0].rows.size(), 1u);
  EXPECT_EQ(sections[0].rows[0].credit, d("40"));
  EXPECT_EQ(sections[0].rows[0].balance, d("75"));
  EXPECT_EQ(sections[0].rows[0].description, "Power");
  EXPECT_EQ(sections[0].rows[0].reference, "INV-9");
  EXPECT_EQ(sections[0].closing, d("75"));
  EXPECT_EQ(sections[1].code, "6-2100");

  // No lines in the range: one empty section per account with an opening balance.
  sections = reports::general_ledger(*unit, day(2026, 5, 1), day(2026, 5, 31));
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_TRUE(sections[0].rows.empty());
  EXPECT_EQ(sections[0].closing, d("75"));

  sections = reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30), std::string("6-2100"));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].opening, d("0"));
}

TEST_F(ReportBooks, GeneralLedgerWithARowLimitShowsTheFirstLinesAndTheWholeClosing) {
  sale("115.00", "100.00", "15.00", day(2026, 3, 10));
  for (int i = 1; i <= 9; ++i) {
    ledger::post_entry(*unit, day(2026, 4, static_cast<unsigned>(10 - i)), "Sale " + std::to_string(i), "",
                       EntryType::MANUAL, {dr("1-1000", "23.00"), cr("4-1000", "20.00"), cr("2-2000", "3.00")});
  }
  // The bank is on every entry (read by walking the dates); power on one (read from its own lines).
  ledger::post_entry(*unit, day(2026, 4, 5), "Power", "INV-9", EntryType::MANUAL,
                     {dr("6-2100", "40.00"), cr("1-1000", "40.00")});
  const auto whole = reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30));
  ASSERT_EQ(whole.size(), 4u);

  auto same_rows = [](const reports::LedgerSection& a, const reports::LedgerSection& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(a.rows[i].entry_id, b.rows[i].entry_id) << a.code << " row " << i;
      EXPECT_EQ(a.rows[i].balance, b.rows[i].balance) << a.code << " row " << i;
    }
  };
  for (long long limit : {2LL, 100LL}) {
    const auto limited = reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30), std::nullopt, limit);
    ASSERT_EQ(limited.size(), whole.size()) << "limit " << limit;
    for (std::size_t k = 0; k < whole.size(); ++k) {
      SCOPED_TRACE(whole[k].code + " limit " + std::to_string(limit));
      EXPECT_EQ(limited[k].code, whole[k].code);
      EXPECT_EQ(limited[k].line_count, whole[k].line_count);
      EXPECT_EQ(limited[k].rows.size(), std::min<std::size_t>(whole[k].rows.size(), limit));
      EXPECT_EQ(limited[k].opening, whole[k].opening);
      EXPECT_EQ(limited[k].closing, whole[k].closing);
      same_rows(limited[k], whole[k], limited[k].rows.size());
    }
  }
  EXPECT_EQ(whole[0].line_count, 10);
  EXPECT_EQ(whole[0].closing, d("282"));  // 115 + 9 x 23 - 40

  // One account with no lines in the range still shows its opening balance.
  const auto quiet = reports::general_ledger(*unit, day(2026, 4, 1), day(2026, 4, 30), std::string("3-3000"), 5LL);
  EXPECT_TRUE(quiet.empty());
  const auto opening_only =
      reports::general_ledger(*unit, day(2026, 5, 1), day(2026, 5, 31), std::string("1-1000"), 5LL);
  ASSERT_EQ(opening_only.size(), 1u);
  EXPECT_EQ(opening_only[0].closing, d("282"));
}

TEST_F(ReportBooks, AgedDocumentsUseThePaymentsKnownAtTheDate) {
  const clock::Date as_at = day(2026, 6, 30);
  auto due_today = document(models::DocumentKind::INVOICE, "100", day(2026, 6, 1), as_at);
  document(models::DocumentKind::INVOICE, "200", day(2026, 5, 1), clock::add_days(as_at, -31));
  document(models::DocumentKind::INVOICE, "300", day(2026, 4, 1), clock::add_days(as_at, -61));
  document(models::DocumentKind::INVOICE, "400", day(2026, 7, 1), day(2026, 7, 20));  // after the as-at date
  invoices::record_payment(*unit, due_today, day(2026, 7, 5));                        // paid in full later

  auto aged = reports::aged_documents(*unit, models::DocumentKind::INVOICE, as_at);
  ASSERT_EQ(aged.rows.size(), 3u);
  EXPECT_EQ(aged.rows[0].bucket, "60+");
  EXPECT_EQ(aged.rows[0].days_overdue, 61);
  EXPECT_EQ(aged.rows[1].bucket, "31-60");
  EXPECT_EQ(aged.rows[2].bucket, "current");
  EXPECT_EQ(aged.rows[2].days_overdue, 0);
  EXPECT_EQ(aged.rows[2].balance, d("100"));  // still owed at the end of June (no GST in these books)
  EXPECT_EQ(aged.rows[2].contact, "Aroha <Ltd>");
  EXPECT_EQ(aged.buckets.current, d("100"));
  EXPECT_EQ(aged.buckets.days_31_60, d("200"));
  EXPECT_EQ(aged.buckets.days_60_plus, d("300"));
  EXPECT_EQ(aged.total, d("600"));

  const auto first_only = reports::aged_documents(*unit, models::DocumentKind::INVOICE, as_at, 1);
  ASSERT_EQ(first_only.rows.size(), 1u) << "the overview keeps the most overdue";
  EXPECT_EQ(first_only.rows[0].balance, d("300"));
  EXPECT_EQ(first_only.outstanding, 3);
  EXPECT_EQ(first_only.total, d("600")) << "totals still cover every document";
  EXPECT_EQ(first_only.buckets.current, d("100"));

  // Both ways of finding the documents settled after the date find the one paid in July.
  for (bool from_later_payments : {true, false}) {
    const auto found =
        reports::queries::documents_up_to(*unit, models::DocumentKind::INVOICE, as_at, from_later_payments);
    ASSERT_EQ(found.size(), 3u) << from_later_payments;
    EXPECT_EQ(found[2].id, due_today.id) << "by due date";
    EXPECT_EQ(found[2].number, due_today.invoice_number) << from_later_payments;
    EXPECT_EQ(found[2].contact_id, contact_id()) << from_later_payments;
  }

  aged = reports::aged_documents(*unit, models::DocumentKind::INVOICE, day(2026, 7, 10));
  EXPECT_EQ(aged.rows.size(), 3u);  // the paid one gone, the July one in
  EXPECT_EQ(aged.total, d("900"));

  auto bill = document(models::DocumentKind::BILL, "50", day(2026, 6, 10), day(2026, 6, 20));
  invoices::record_payment(*unit, bill, day(2026, 6, 25), std::string("20.00"));
  const auto owed = reports::aged_documents(*unit, models::DocumentKind::BILL, as_at);
  ASSERT_EQ(owed.rows.size(), 1u);
  EXPECT_EQ(owed.rows[0].balance, d("30"));
  EXPECT_EQ(owed.rows[0].bucket, "1-30");
  EXPECT_EQ(owed.buckets.days_1_30, d("30"));
}

TEST_F(ReportBooks, InvoicesAndBillsTogetherMatchEachKindAlone) {
  const clock::Date as_at = day(2026, 6, 30);
  const auto invoice = document(models::DocumentKind::INVOICE, "120", day(2026, 5, 1), day(2026, 5, 20));
  auto bill = document(models::DocumentKind::BILL, "80", day(2026, 6, 1), day(2026, 7, 1));
  invoices::record_payment(*unit, bill, day(2026, 6, 5), std::string("30.00"));

  auto check = [&](const char* when) {
    const auto both = reports::aged_invoices_and_bills(*unit, as_at, 10);
    ASSERT_EQ(both.invoices.rows.size(), 1u) << when;
    EXPECT_EQ(both.invoices.rows[0].number, invoice.invoice_number) << when;
    EXPECT_EQ(both.invoices.rows[0].contact, "Aroha <Ltd>") << when;
    EXPECT_EQ(both.invoices.buckets.days_31_60, d("120")) << when;
    ASSERT_EQ(both.bills.rows.size(), 1u) << when << ": the bill is read on the unit that wrote it";
    EXPECT_EQ(both.bills.rows[0].number, bill.invoice_number) << when;
    EXPECT_EQ(both.bills.total, d("50")) << when;
    EXPECT_EQ(both.bills.total, reports::aged_documents(*unit, models::DocumentKind::BILL, as_at).total) << when;
  };
  check("before the commit");
  unit->commit();  // now the bills are read on a connection of their own
  check("after the commit");
}

TEST_F(ReportBooks, PaymentsUpToADateCountPartPaymentsAndReversalsOnly) {
  auto paid_twice = document(models::DocumentKind::INVOICE, "100", day(2026, 5, 1), day(2026, 5, 20));
  invoices::record_payment(*unit, paid_twice, day(2026, 5, 10), std::string("30.00"));
  invoices::record_payment(*unit, paid_twice, day(2026, 6, 10), std::string("25.00"));
  invoices::record_payment(*unit, paid_twice, day(2026, 8, 1), std::string("5.00"));  // after the date
  auto reversed = document(models::DocumentKind::INVOICE, "80", day(2026, 5, 2), day(2026, 5, 20));
  invoices::record_payment(*unit, reversed, day(2026, 5, 12), std::string("80.00"));
  invoices::reverse_payments(*unit, reversed, "bounced");
  auto never_paid = document(models::DocumentKind::INVOICE, "70", day(2026, 5, 3), day(2026, 5, 20));
  auto not_asked = document(models::DocumentKind::INVOICE, "60", day(2026, 5, 4), day(2026, 5, 20));
  invoices::record_payment(*unit, not_asked, day(2026, 5, 14));

  // The one paid in full before the date owed nothing then and is not read.
  std::map<long long, std::int64_t> paid;
  for (const auto& row : reports::queries::documents_up_to(*unit, models::DocumentKind::INVOICE, day(2026, 7, 31))) {
    paid[row.id] = row.paid_cents;
  }
  EXPECT_EQ(paid, (std::map<long long, std::int64_t>{{paid_twice.id, 5500}, {reversed.id, 0}, {never_paid.id, 0}}))
      << "part payments up to the date count, and the reversal takes the payment back";
}

TEST_F(ReportBooks, ConfiguredTaxYearReadsTheBalanceDate) {
  EXPECT_EQ(reports::configured_tax_year(*unit, day(2026, 7, 15)).start, day(2026, 4, 1));
  settings::set(*unit, models::SettingKey::tax_year_end_month, "6");
  settings::set(*unit, models::SettingKey::tax_year_end_day, "30");
  const auto year = reports::configured_tax_year(*unit, day(2026, 7, 15));
  EXPECT_EQ(year.start, day(2026, 7, 1));
  EXPECT_EQ(year.end, day(2026, 7, 15));
  const auto last = reports::report_range(*unit, "last-year", "", "", day(2026, 7, 15));
  EXPECT_EQ(last.start, day(2025, 7, 1));
  EXPECT_EQ(last.end, day(2026, 6, 30));
  // Both dates given win over the preset; unreadable ones fall back.
  const auto custom = reports::report_range(*unit, "last-year", "2026-02-03", "garbage", day(2026, 7, 15));
  EXPECT_EQ(custom.start, day(2026, 2, 3));
  EXPECT_EQ(custom.end, day(2026, 7, 15));
  const auto half = reports::report_range(*unit, "last-month", "2026-02-03", "", day(2026, 7, 15));
  EXPECT_EQ(half.start, day(2026, 6, 1));
}

TEST_F(ReportBooks, TrialBalanceDocumentEscapesNames) {
  unit->execute("UPDATE accounts SET name = 'Sales <retail> & more' WHERE code = '4-1000'");
  unit->commit();
  sale("1150000.00", "1000000.00", "150000.00", day(2026, 4, 2));
  const std::string body = reports::trial_balance_body(reports::trial_balance(*unit));
  EXPECT_NE(body.find("4-1000 Sales &lt;retail&gt; &amp; more"), std::string::npos);
  EXPECT_NE(body.find("<td class=\"num\">1,150,000.00</td>"), std::string::npos);
  EXPECT_NE(body.find("<tr class=\"total\"><td>Total</td>"), std::string::npos);
  EXPECT_EQ(reports::as_at_subtitle(day(2026, 3, 31)), "As at 31 March 2026");
  const std::string pl = reports::profit_loss_body(reports::profit_and_loss(*unit, day(2026, 5, 1), day(2026, 5, 2)));
  EXPECT_NE(pl.find("No income recorded in this period"), std::string::npos);
}

}  // namespace
}  // namespace quorva
