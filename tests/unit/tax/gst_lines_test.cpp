// A period's lines read in parts side by side give exactly the lines of one pass: each entry
// whole in one part, parts in ascending id, drafts and other dates left out, and the unit's own
// uncommitted entries seen (such a unit is never split).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "db/connection_pool.hpp"
#include "models/tax/gst_lines.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;

clock::Date date(std::string_view text) { return *clock::parse_iso_date(text); }

// entry id, account, tax code, debit cents, credit cents
using SeenLine = std::tuple<long long, std::string, std::string, long long, long long>;

struct Reading {
  unsigned parts_used = 0;
  std::multiset<SeenLine> lines;
  std::map<long long, unsigned> part_of_entry;
  bool entries_whole_and_ordered = true;
};

Reading read_lines(db::UnitOfWork& unit, unsigned max_parts, std::size_t split_from) {
  Reading reading;
  std::vector<std::vector<SeenLine>> per_part(max_parts);
  reading.parts_used = models::for_each_gst_line_in_parts(
      unit, date("2026-04-01"), date("2026-05-31"), max_parts,
      [&](unsigned part, const models::GstLine& line) {
        per_part[part].emplace_back(line.entry_id, std::string(line.account_code), std::string(line.tax_code),
                                    line.debit_cents, line.credit_cents);
      },
      split_from);
  for (unsigned part = 0; part < max_parts; ++part) {
    long long previous = 0;
    for (const SeenLine& line : per_part[part]) {
      const long long entry = std::get<0>(line);
      if (entry < previous) reading.entries_whole_and_ordered = false;
      auto [found, added] = reading.part_of_entry.emplace(entry, part);
      if (!added && found->second != part) reading.entries_whole_and_ordered = false;
      previous = entry;
      reading.lines.insert(line);
    }
  }
  return reading;
}

TEST(GstLinesInParts, SplitReadingSeesExactlyTheLinesOfOnePass) {
  testing::TempFolder folder;
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  migrations::run_migrations(pool);
  {
    db::UnitOfWork unit(pool);
    // Thirty sales in the period, one back-dated after them, others outside it, and a draft.
    for (int i = 0; i < 30; ++i) {
      const std::string day = "2026-04-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
      const Decimal amount = Decimal::scaled(11500 + i, -2);
      const auto split = money::split_gst(amount, true);
      ledger::post_entry(unit, date(day), "Sale " + std::to_string(i), "", EntryType::MANUAL,
                         {LineInput{.account_code = "1-1000", .debit = split.total},
                          LineInput{.account_code = "4-1000", .credit = split.net, .tax_code = "GST"},
                          LineInput{.account_code = "2-2000", .credit = split.gst}},
                         "test", false);
    }
    ledger::post_entry(unit, date("2026-03-31"), "Before", "", EntryType::MANUAL,
                       {LineInput{.account_code = "6-9000", .debit = money::to_decimal("10")},
                        LineInput{.account_code = "1-1000", .credit = money::to_decimal("10")}},
                       "test", false);
    ledger::post_entry(unit, date("2026-06-01"), "After", "", EntryType::MANUAL,
                       {LineInput{.account_code = "6-9000", .debit = money::to_decimal("20")},
                        LineInput{.account_code = "1-1000", .credit = money::to_decimal("20")}},
                       "test", false);
    ledger::post_entry(unit, date("2026-04-02"), "Back-dated", "", EntryType::MANUAL,
                       {LineInput{.account_code = "6-2000", .debit = money::to_decimal("7.5"), .tax_code = "ZERO"},
                        LineInput{.account_code = "1-1000", .credit = money::to_decimal("7.5")}},
                       "test", false);
    unit.execute("UPDATE journal_entries SET status = 'DRAFT' WHERE description = 'Sale 3'");
    unit.commit();
  }

  db::UnitOfWork unit(pool);
  const Reading one_pass = read_lines(unit, 1, 1);
  EXPECT_EQ(one_pass.parts_used, 1u);
  EXPECT_EQ(one_pass.part_of_entry.size(), 30u);  // 29 sales in the record and the back-dated entry
  EXPECT_EQ(one_pass.lines.size(), 29u * 3 + 2);

  const Reading split = read_lines(unit, 3, 1);
  EXPECT_EQ(split.parts_used, 3u);
  EXPECT_TRUE(split.entries_whole_and_ordered);
  EXPECT_EQ(split.lines, one_pass.lines);

  // Too few entries to be worth splitting: one part.
  EXPECT_EQ(read_lines(unit, 3, 31).parts_used, 1u);

  // A unit holding its own writes reads on its own connection, and sees them.
  ledger::post_entry(unit, date("2026-05-05"), "Uncommitted", "", EntryType::MANUAL,
                     {LineInput{.account_code = "6-9000", .debit = money::to_decimal("1")},
                      LineInput{.account_code = "1-1000", .credit = money::to_decimal("1")}},
                     "test", false);
  const Reading with_pending = read_lines(unit, 3, 1);
  EXPECT_EQ(with_pending.parts_used, 1u);
  EXPECT_EQ(with_pending.lines.size(), one_pass.lines.size() + 2);
}

// Payments read in parts: every payment of the period once, with its document's sums and what it
// moved on the control account, whichever part its date falls in.
TEST(GstLinesInParts, PaymentsReadInPartsAreThoseOfOnePass) {
  testing::TempFolder folder;
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  migrations::run_migrations(pool);
  {
    db::UnitOfWork unit(pool);
    unit.execute("INSERT INTO contacts (id, name) VALUES (1, 'Client')");
    unit.execute(
        "INSERT INTO invoices (id, invoice_number, contact_id, kind, date, due_date, total, tax_amount, "
        "status) VALUES (7, 'INV-7', 1, 'INVOICE', '2026-03-01', '2026-03-31', 230, 30, 'POSTED'), "
        "(8, 'BILL-8', 1, 'BILL', '2026-03-02', '2026-04-01', 100, 0, 'POSTED')");
    unit.execute(
        "INSERT INTO invoice_lines (invoice_id, description, amount, tax_code) VALUES "
        "(7, 'Work', 200, 'GST'), (8, 'Export', 60, 'ZERO'), (8, 'Rent', 40, 'EXEMPT')");
    // One payment a day through the period; a day before and after it, and a draft, left out.
    for (int day = 0; day < 64; ++day) {
      const clock::Date on = clock::add_days(date("2026-03-31"), day);
      const bool bill = day % 3 == 0;
      const Decimal cash = Decimal::scaled(100 + day, -2);
      const std::string control = bill ? "2-1000" : "1-1100";
      const auto entry = ledger::post_entry(
          unit, on, "Payment", "", EntryType::PAYMENT,
          {LineInput{.account_code = control, .debit = bill ? cash : Decimal(0), .credit = bill ? Decimal(0) : cash},
           LineInput{.account_code = "1-1000", .debit = bill ? Decimal(0) : cash, .credit = bill ? cash : Decimal(0)}},
          "test", false);
      unit.execute("UPDATE journal_entries SET source_invoice_id = " + std::string(bill ? "8" : "7") +
                   (day == 40 ? ", status = 'DRAFT'" : "") + " WHERE id = " + std::to_string(entry.id));
    }
    unit.commit();
  }
  using Seen = std::tuple<long long, long long, long long, long long, long long, long long>;
  // What runs meanwhile on the caller's own unit sees the books too.
  long long entries_meanwhile = 0;
  auto read = [&](unsigned max_parts, std::size_t split_from, unsigned& used) {
    db::UnitOfWork unit(pool);
    std::vector<std::vector<Seen>> per_part(max_parts);
    used = models::for_each_document_payment_in_parts(
        unit, date("2026-04-01"), date("2026-06-01"), max_parts,
        [&](unsigned part, const models::DocumentPayment& payment) {
          per_part[part].emplace_back(payment.document.id, payment.receivables_credit_cents,
                                      payment.payables_debit_cents, payment.document.standard_cents,
                                      payment.document.zero_rated_cents, payment.document.exempt_cents);
        },
        split_from,
        [&] { entries_meanwhile = unit.connection().execAndGet("SELECT COUNT(*) FROM journal_entries").getInt64(); });
    std::multiset<Seen> all;
    for (const auto& part : per_part) all.insert(part.begin(), part.end());
    return all;
  };
  unsigned used = 0;
  const std::multiset<Seen> one_pass = read(1, 1, used);
  EXPECT_EQ(one_pass.size(), 61u);  // 62 days in the period, less the draft
  EXPECT_EQ(one_pass.count(Seen{7, 101, 0, 20000, 0, 0}), 1u);
  EXPECT_EQ(one_pass.count(Seen{8, 0, 103, 0, 6000, 4000}), 1u);
  EXPECT_EQ(entries_meanwhile, 64);
  entries_meanwhile = 0;
  EXPECT_EQ(read(3, 1, used), one_pass);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(entries_meanwhile, 64);
}

}  // namespace
}  // namespace quorva
