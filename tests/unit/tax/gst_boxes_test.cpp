// Working out the GST101A boxes from a period's tallies: the ledger's GST followed within ten
// cents, larger differences shown as adjustments on the side that keeps the return honest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/books/money/money.hpp"
#include "services/tax/gst/boxes.hpp"

namespace quorva {
namespace {

Decimal dec(std::string_view text) { return money::to_decimal(text); }

struct Tallies {
  const char* income = "0";
  const char* zero_rated = "0";
  const char* exempt = "0";
  const char* asset_sales = "0";
  const char* purchases = "0";
  const char* output_gst = "0";
  const char* input_gst = "0";
};

// Boxes 5 to 15 in order (Box 9 and Box 13 are the adjustments).
using Boxes = std::vector<const char*>;

gst::GstReturn boxes_of(const Tallies& in) {
  gst::GstTallies tallies;
  tallies.income = dec(in.income);
  tallies.zero_rated = dec(in.zero_rated);
  tallies.exempt = dec(in.exempt);
  tallies.asset_sales = dec(in.asset_sales);
  tallies.standard_purchases = dec(in.purchases);
  tallies.output_gst = dec(in.output_gst);
  tallies.input_gst = dec(in.input_gst);
  gst::GstReturn figures;
  gst::work_out_boxes(tallies, figures);
  return figures;
}

TEST(GstBoxes, FromTallies) {
  struct Case {
    const char* name;
    Tallies tallies;
    Boxes expected;  // 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
  };
  const std::vector<Case> cases = {
      {"an invoice of 1,000 + 150 and a bill of 200 + 30",
       {.income = "1000", .purchases = "200", .output_gst = "150", .input_gst = "30"},
       {"1150", "0", "1150", "150", "0", "150", "230", "30", "0", "30", "120"}},
      {"ten invoices of 0.10 + 0.02: the ledger's 0.20 is within ten cents of 0.15",
       {.income = "1.00", .output_gst = "0.20"},
       {"1.20", "0", "1.20", "0.20", "0", "0.20", "0", "0", "0", "0", "0.20"}},
      {"GST credited by hand with no sales: a debit adjustment",
       {.output_gst = "50"},
       {"0", "0", "0", "0", "50", "50", "0", "0", "0", "0", "50"}},
      {"the ledger holds less GST on sales: a credit adjustment",
       {.income = "1000", .output_gst = "100"},
       {"1150", "0", "1150", "150", "0", "150", "0", "0", "50", "50", "100"}},
      {"the ledger holds more GST on purchases: a credit adjustment",
       {.input_gst = "20"},
       {"0", "0", "0", "0", "0", "0", "0", "0", "20", "20", "-20"}},
      {"the ledger holds less GST on purchases: the shortfall is a debit adjustment, never a credit claimed",
       {.purchases = "200"},
       {"0", "0", "0", "0", "30", "30", "230", "30", "0", "30", "0"}},
      {"both shortfalls at once",
       {.income = "1000", .purchases = "200", .output_gst = "100", .input_gst = "10"},
       {"1150", "0", "1150", "150", "20", "170", "230", "30", "50", "80", "90"}},
      {"nine cents apart on purchases follows the ledger",
       {.purchases = "100", .input_gst = "15.09"},
       {"0", "0", "0", "0", "0", "0", "115.09", "15.09", "0", "15.09", "-15.09"}},
      {"ten cents apart is an adjustment",
       {.purchases = "100", .input_gst = "15.10"},
       {"0", "0", "0", "0", "0", "0", "115", "15", "0.10", "15.10", "-15.10"}},
      {"zero-rated sales are in Box 5 and Box 6; exempt income is in neither",
       {.income = "300", .zero_rated = "100", .exempt = "50", .output_gst = "22.50"},
       {"272.50", "100", "172.50", "22.50", "0", "22.50", "0", "0", "0", "0", "22.50"}},
      {"equipment sold with GST is a sale",
       {.asset_sales = "1000", .output_gst = "150"},
       {"1150", "0", "1150", "150", "0", "150", "0", "0", "0", "0", "150"}},
      {"15% of standard sales is rounded half up: 150.015 is 150.02",
       {.income = "1000.10"},
       {"1150.12", "0", "1150.12", "150.02", "0", "150.02", "0", "0", "150.02", "150.02", "0"}},
  };
  for (const Case& item : cases) {
    const gst::GstReturn got = boxes_of(item.tallies);
    const std::vector<Decimal> boxes = {got.box5,
                                        got.box6,
                                        got.box7,
                                        got.box8,
                                        got.box9_adjustment,
                                        got.box10,
                                        got.box11,
                                        got.box12,
                                        got.box13_adjustment,
                                        got.box14,
                                        got.box15};
    ASSERT_EQ(item.expected.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(dec(item.expected[i]), boxes[i]) << item.name << ": Box " << (i + 5);
      EXPECT_EQ(-2, boxes[i].exponent()) << item.name << ": Box " << (i + 5) << " is not in cents";
    }
  }
}

TEST(GstBoxes, SupplyFiguresAndLedgerTotals) {
  const gst::GstReturn got = boxes_of({.income = "300",
                                       .zero_rated = "100",
                                       .exempt = "50",
                                       .asset_sales = "20",
                                       .purchases = "80",
                                       .output_gst = "25.50",
                                       .input_gst = "12"});
  EXPECT_EQ(dec("50"), got.exempt_supplies);
  EXPECT_EQ(dec("100"), got.zero_rated_supplies);
  EXPECT_EQ(dec("170"), got.sales_subject_to_gst);
  EXPECT_EQ(dec("80"), got.purchases_subject_to_gst);
  EXPECT_EQ(dec("25.50"), got.output_gst_total);
  EXPECT_EQ(dec("12"), got.input_gst_total);
}

}  // namespace
}  // namespace quorva
