#include "services/tax/gst/boxes.hpp"

#include "services/books/money/money.hpp"

namespace quorva::gst {

namespace {

// How the ledger's GST stands against 15 % of the supplies.
struct Comparison {
  Decimal figure;     // the box: the ledger's GST when close enough, else 15 % of the supplies
  Decimal excess;     // the ledger holds this much more
  Decimal shortfall;  // the ledger holds this much less
};

Comparison compare_with_ledger(const Decimal& at_standard_rate, const Decimal& in_ledger) {
  if ((in_ledger - at_standard_rate).abs() < rounding_tolerance) return {in_ledger, money::ZERO, money::ZERO};
  if (in_ledger > at_standard_rate) return {at_standard_rate, money::money(in_ledger - at_standard_rate), money::ZERO};
  return {at_standard_rate, money::ZERO, money::money(at_standard_rate - in_ledger)};
}

}  // namespace

void work_out_boxes(const GstTallies& tallies, GstReturn& figures) {
  const Decimal standard_sales =
      money::money(tallies.income - tallies.zero_rated - tallies.exempt + tallies.asset_sales);
  const Decimal standard_purchases = money::money(tallies.standard_purchases);
  const Decimal zero_rated = money::money(tallies.zero_rated);
  const Decimal output_gst = money::money(tallies.output_gst);
  const Decimal input_gst = money::money(tallies.input_gst);

  const Comparison sales = compare_with_ledger(money::money(standard_sales * money::GST_RATE), output_gst);
  const Comparison purchases = compare_with_ledger(money::money(standard_purchases * money::GST_RATE), input_gst);

  figures.box6 = zero_rated;
  figures.box8 = sales.figure;
  figures.box9_adjustment = money::money(sales.excess + purchases.shortfall);
  figures.box10 = money::money(figures.box8 + figures.box9_adjustment);
  figures.box12 = purchases.figure;
  figures.box11 = money::money(standard_purchases + figures.box12);
  figures.box13_adjustment = money::money(purchases.excess + sales.shortfall);
  figures.box14 = money::money(figures.box12 + figures.box13_adjustment);
  figures.box5 = money::money(standard_sales + zero_rated + figures.box8);
  figures.box7 = money::money(figures.box5 - figures.box6);
  figures.box15 = money::money(figures.box10 - figures.box14);

  figures.exempt_supplies = money::money(tallies.exempt);
  figures.zero_rated_supplies = zero_rated;
  figures.sales_subject_to_gst = standard_sales;
  figures.purchases_subject_to_gst = standard_purchases;
  figures.output_gst_total = output_gst;
  figures.input_gst_total = input_gst;
  figures.transaction_count = tallies.transaction_count;
}

}  // namespace quorva::gst
