#pragma once
// Working out the GST101A boxes from what a period's entries add up to. Both bases end here.

#include "core/decimal.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::gst {

// What the counted entries of a period add up to, net of GST, before the boxes are worked out.
struct GstTallies {
  Decimal income;              // revenue (credit minus debit), every tax code
  Decimal zero_rated;          // the part of income coded ZERO
  Decimal exempt;              // the part of income coded EXEMPT or OUTSIDE
  Decimal asset_sales;         // standard-rated assets sold
  Decimal standard_purchases;  // standard-rated expenses and assets bought
  Decimal output_gst;          // GST collected as the ledger holds it (2-2000)
  Decimal input_gst;           // GST paid as the ledger holds it (2-2100)
  long long transaction_count = 0;
};

// The difference between the ledger's GST and 15 % of the supplies below which the ledger's
// figure is taken as it is: the cents that rounding GST line by line leaves.
inline constexpr Decimal rounding_tolerance = Decimal::scaled(10, -2);

// Fills every box and the supply figures of `figures` from the tallies:
// - Box 8 is 15 % of standard sales and Box 12 15 % of standard purchases, each replaced by the
//   ledger's GST when that is within ten cents;
// - GST the ledger holds beyond 15 % of sales, and GST it holds short of 15 % of purchases, are
//   debit adjustments (Box 9); GST it holds beyond 15 % of purchases, and short of 15 % of sales,
//   are credit adjustments (Box 13). So the return never claims a credit the books do not hold.
// Every figure is rounded to the cent.
void work_out_boxes(const GstTallies& tallies, GstReturn& figures);

}  // namespace quorva::gst
