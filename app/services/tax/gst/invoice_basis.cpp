/*
 * Works out the invoice-basis tallies: the chart is read first, then period_totals takes it and
 * gives the entry count and cent sums.
 */
#include "services/tax/gst/bases.hpp"
#include "services/tax/gst/totals.hpp"

namespace quorva::gst {

GstTallies tally_invoice_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  ChartFacts chart(unit);
  const PeriodTotals totals = period_totals(unit, start, end, chart);
  GstTallies tallies;
  tallies.transaction_count = totals.entries;
  totals.sums.add_to(tallies);
  return tallies;
}

}  // namespace quorva::gst
