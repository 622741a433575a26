// The pure arithmetic of invoices and bills: line totals with GST rounded per line, reading
// form lines, numbering, and recovering GST-inclusive prices for the edit form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/books/money/money.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva {
namespace {

using invoices::DocumentLine;
using invoices::InvoiceError;
using invoices::RawLine;

Decimal dec(std::string_view text) { return money::to_decimal(text); }

DocumentLine line(std::string_view quantity, std::string_view price, std::string tax_code = "GST") {
  DocumentLine out;
  out.description = "Item";
  out.quantity = dec(quantity);
  out.unit_price = dec(price);
  out.tax_code = std::move(tax_code);
  return out;
}

TEST(InvoiceTotals, GstIsRoundedPerLineAndQuantitiesToTwoDecimals) {
  // 2.35 × 19.99 = 46.98 with GST 7.05; 0.05 carries 0.01. A document-level split would give 7.05.
  std::vector<DocumentLine> lines = {line("2.345", "19.99"), line("1", "0.05")};
  invoices::Totals totals = invoices::compute_totals(lines);
  EXPECT_EQ(dec("2.35"), lines[0].quantity);
  EXPECT_EQ(dec("46.98"), lines[0].amount);
  EXPECT_EQ(dec("47.03"), totals.subtotal);
  EXPECT_EQ(dec("7.06"), totals.tax_amount);
  EXPECT_EQ(dec("54.09"), totals.total);
  EXPECT_EQ(dec("0.15"), totals.rate);
}

TEST(InvoiceTotals, EntryModesAndTaxCodes) {
  struct Case {
    const char* name;
    std::vector<DocumentLine> lines;
    bool registered;
    bool inclusive;
    const char* unit_price;  // first line as stored
    const char* subtotal;
    const char* tax;
    const char* total;
    const char* rate;
  };
  const std::vector<Case> cases = {
      {"inclusive", {line("3", "10")}, true, true, "8.70", "26.09", "3.91", "30.00", "0.15"},
      {"exclusive", {line("3", "10")}, true, false, "10.00", "30.00", "4.50", "34.50", "0.15"},
      {"not registered, typed inclusive", {line("3", "10")}, false, true, "10.00", "30.00", "0.00", "30.00", "0"},
      {"exempt line", {line("1", "100", "exempt")}, true, false, "100.00", "100.00", "0.00", "100.00", "0.15"},
      {"zero-rated line, inclusive",
       {line("2", "50", "ZERO")},
       true,
       true,
       "50.00",
       "100.00",
       "0.00",
       "100.00",
       "0.15"},
      {"4.10 × 0.15 is 0.62, not a double's 0.61",
       {line("1", "4.10")},
       true,
       false,
       "4.10",
       "4.10",
       "0.62",
       "4.72",
       "0.15"},
      {"blank code means GST", {line("1", "100", " ")}, true, false, "100.00", "100.00", "15.00", "115.00", "0.15"},
  };
  for (Case item : cases) {
    invoices::Totals totals = invoices::compute_totals(item.lines, item.registered, item.inclusive);
    EXPECT_EQ(dec(item.unit_price), item.lines[0].unit_price) << item.name;
    EXPECT_EQ(dec(item.subtotal), totals.subtotal) << item.name;
    EXPECT_EQ(dec(item.tax), totals.tax_amount) << item.name;
    EXPECT_EQ(dec(item.total), totals.total) << item.name;
    EXPECT_EQ(dec(item.rate), totals.rate) << item.name;
  }
}

RawLine raw(std::string description, std::string quantity = "", std::string price = "") {
  return RawLine{std::move(description), std::move(quantity), std::move(price), "", ""};
}

TEST(InvoiceLines, RefusalsNameTheKeptLineNumber) {
  struct Case {
    std::vector<RawLine> lines;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{raw("A", "abc")}, "Line 1: the quantity is not a number."},
      {{raw("A", "inf")}, "Line 1: the quantity is not a finite number."},
      {{raw("A", "1" + std::string(400, '0'))}, "Line 1: the quantity is not a finite number."},
      {{raw("A", "1e3")}, "Line 1: the quantity is not a number."},
      {{raw("A", "1,5")}, "Line 1: the quantity is not a number."},
      {{raw("A", "1", "12,50")}, "Line 1: the price is not a number."},
      {{raw("A", "0")}, "Line 1: the quantity must be greater than zero."},
      {{raw("A", "-2")}, "Line 1: the quantity must be greater than zero."},
      // Rounds to 0.00: it would price as nothing and divide by zero when typed GST-inclusive.
      {{raw("A", "0.004")}, "Line 1: the quantity must be greater than zero."},
      {{raw("A", "1000000.5")}, "Line 1: that quantity is too large."},
      {{raw("A", "1", "$1,2x")}, "Line 1: the price is not a number."},
      {{raw("A", "1", "nan")}, "Line 1: the price is not a finite number."},
      {{raw("A", "1", "-0.01")},
       "Line 1: the price cannot be negative. For a refund or a credit, void the original document and issue a new "
       "one."},
      {{raw("A", "1", "1000000000.01")}, "Line 1: that price is too large."},
      // A blank line in the middle is dropped, so the next one is line 2.
      {{raw("A", "1", "5"), raw("   ", "x", "x"), raw("C", "1", "-5")},
       "Line 2: the price cannot be negative. For a refund or a credit, void the original document and issue a new "
       "one."},
  };
  for (const Case& item : cases) {
    try {
      invoices::build_lines(item.lines);
      ADD_FAILURE() << "accepted: " << item.message;
    } catch (const InvoiceError& refused) {
      EXPECT_EQ(item.message, std::string(refused.what()));
    }
  }
}

TEST(InvoiceLines, CleanedLinesKeepOrderDefaultsAndAccounts) {
  std::vector<RawLine> lines = {raw("  Design  ", "", ""), raw(""), raw("Hosting", " 1,200 ", " $1,000.50 "),
                                raw("Tiny", "0.005", "2")};
  lines[2].account_code = " 4-2000 ";
  lines[3].tax_code = "ZERO";
  std::vector<DocumentLine> kept = invoices::build_lines(lines, "4-1000");
  ASSERT_EQ(3u, kept.size());
  EXPECT_EQ("Design", kept[0].description);
  EXPECT_EQ(Decimal(1), kept[0].quantity);
  EXPECT_EQ(money::ZERO, kept[0].unit_price);
  EXPECT_EQ("4-1000", kept[0].account_code);
  EXPECT_EQ("GST", kept[0].tax_code);
  EXPECT_EQ(Decimal(1200), kept[1].quantity);
  EXPECT_EQ(dec("1000.50"), kept[1].unit_price);
  EXPECT_EQ("4-2000", kept[1].account_code);
  EXPECT_EQ("ZERO", kept[2].tax_code);
  invoices::compute_totals(kept);
  EXPECT_EQ(dec("0.01"), kept[2].quantity) << "0.005 rounds half up to 0.01, above zero";

  std::vector<DocumentLine> long_line = invoices::build_lines({raw(std::string(600, 'x'))});
  EXPECT_EQ(500u, long_line[0].description.size());
}

TEST(InvoiceNumbering, NextNumberInASequence) {
  struct Case {
    std::vector<std::string> numbers;
    const char* stem;
    const char* next;
  };
  const std::vector<Case> cases = {
      {{}, "INV-2026-", "INV-2026-001"},
      {{"INV-2026-001", "INV-2026-041", "INV-2026-007"}, "INV-2026-", "INV-2026-042"},
      {{"INV-2026-999"}, "INV-2026-", "INV-2026-1000"},
      {{"inv-2026-005"}, "INV-2026-", "INV-2026-006"},               // letter case ignored
      {{"INV-2026-12a", "INV-2026-"}, "INV-2026-", "INV-2026-001"},  // not digits after the last hyphen
      {{"INV-2025-300"}, "INV-2026-", "INV-2026-001"},               // each year starts again
      {{"A-B-2026-x-004"}, "A-B-2026-", "A-B-2026-005"},             // the text after the last hyphen counts
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.next, invoices::next_number_in_sequence(item.numbers, item.stem)) << item.stem;
  }
}

// A document as create_invoice would store it from typed lines.
invoices::Invoice stored_document(std::vector<DocumentLine> lines, bool inclusive) {
  invoices::Totals totals = invoices::compute_totals(lines, true, inclusive);
  invoices::Invoice invoice;
  invoice.gst_inclusive = inclusive;
  invoice.gst_rate = money::amount(totals.rate);
  invoice.subtotal = money::amount(totals.subtotal);
  invoice.tax_amount = money::amount(totals.tax_amount);
  invoice.total = money::amount(totals.total);
  for (const DocumentLine& typed : lines) {
    models::InvoiceLine row;
    row.description = typed.description;
    row.quantity = money::amount(typed.quantity);
    row.unit_price = money::amount(typed.unit_price);
    row.amount = money::amount(typed.amount);
    row.tax_code = typed.tax_code;
    invoice.lines.push_back(row);
  }
  return invoice;
}

TEST(InvoiceEditing, GstInclusivePricesComeBackSoResavingKeepsEveryTotal) {
  const std::vector<std::string> quantities = {"1", "0.5", "2.35", "3", "7", "12.5"};
  int documents = 0;
  for (int cents = 1; cents < 40000; cents += 173) {
    // Three lines of different shapes per document, so cents of GST must add up across lines.
    std::vector<DocumentLine> typed;
    for (std::size_t i = 0; i < 3; ++i) {
      const Decimal price = money::CENT * (cents + static_cast<int>(i) * 37);
      typed.push_back(line(quantities[(cents + i) % quantities.size()], price.to_string()));
    }
    typed.push_back(line("2", "15", "EXEMPT"));
    const invoices::Invoice before = stored_document(typed, true);
    auto recovered = invoices::inclusive_prices_as_typed(before);
    ASSERT_TRUE(recovered.has_value()) << "price " << cents;

    std::vector<DocumentLine> again;
    for (const invoices::TypedLine& typed_line : *recovered) {
      DocumentLine copy = line(typed_line.quantity.to_string(), typed_line.unit_price.to_string());
      again.push_back(copy);
    }
    again.back().tax_code = "EXEMPT";
    const invoices::Invoice after = stored_document(again, true);
    ASSERT_EQ(before.subtotal, after.subtotal) << "price " << cents;
    ASSERT_EQ(before.tax_amount, after.tax_amount) << "price " << cents;
    ASSERT_EQ(before.total, after.total) << "price " << cents;
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
      ASSERT_EQ(before.lines[i].amount, after.lines[i].amount) << "price " << cents << " line " << i;
      ASSERT_EQ(before.lines[i].unit_price, after.lines[i].unit_price) << "price " << cents << " line " << i;
    }
    ++documents;
  }
  EXPECT_GT(documents, 200);

  // The worked example: 3 × 10.00 typed inclusive is stored as 8.70 and comes back as 10.00.
  auto example = invoices::inclusive_prices_as_typed(stored_document({line("3", "10")}, true));
  ASSERT_TRUE(example.has_value());
  EXPECT_EQ(dec("10.00"), example->front().unit_price);
}

TEST(InvoiceEditing, PricesThatCannotBeRecoveredAreReported) {
  invoices::Invoice changed = stored_document({line("1", "10")}, true);
  changed.tax_amount = 5;  // no typed price gives this GST
  EXPECT_FALSE(invoices::inclusive_prices_as_typed(changed).has_value());
}

}  // namespace
}  // namespace quorva
