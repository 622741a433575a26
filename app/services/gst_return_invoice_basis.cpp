#include "services/gst_return_bases.hpp"
#include "services/gst_return_lines.hpp"

#include <vector>

namespace quorva::gst {

GstTallies tally_invoice_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  struct Part {
    LineSums sums;
    long long entries = 0;
  };
  std::vector<Part> parts(period_parts());
  const unsigned used = for_each_period_entry_in_parts(
      unit, start, end, ChartFacts(unit), static_cast<unsigned>(parts.size()),
      [&](unsigned k, const PeriodEntry& entry) {
        if (is_gst_settlement(entry)) return;
        parts[k].sums.add_lines(entry);
        ++parts[k].entries;
      });
  LineSums sums;
  GstTallies tallies;
  for (unsigned k = 0; k < used; ++k) {
    sums.add(parts[k].sums);
    tallies.transaction_count += parts[k].entries;
  }
  sums.add_to(tallies);
  return tallies;
}

}  // namespace quorva::gst
