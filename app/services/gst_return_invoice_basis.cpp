#include "services/gst_return_bases.hpp"
#include "services/gst_return_lines.hpp"

namespace quorva::gst {

GstTallies tally_invoice_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  ChartFacts chart(unit);
  LineSums sums;
  GstTallies tallies;
  for_each_period_entry(unit, start, end, chart, [&](const PeriodEntry& entry) {
    if (is_gst_settlement(entry)) return;
    sums.add_lines(entry);
    ++tallies.transaction_count;
  });
  sums.add_to(tallies);
  return tallies;
}

}  // namespace quorva::gst
