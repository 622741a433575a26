#include "services/tax/gst/totals.hpp"

#include <algorithm>

#include "models/derived/gst_totals.hpp"

namespace quorva::gst {

PeriodTotals period_totals(db::UnitOfWork& unit, clock::Date start, clock::Date end, ChartFacts& chart,
                           const std::vector<models::EntryType>& skipped) {
  auto is_skipped = [&](models::EntryType type) {
    return std::find(skipped.begin(), skipped.end(), type) != skipped.end();
  };
  PeriodTotals totals;
  for (const models::GstLineTotal& group : models::gst_line_totals(unit, start, end)) {
    if (is_skipped(group.entry_type)) continue;
    totals.sums.add_line(chart.facts(group.account_code), tax_class_of(group.tax_code), group.debit_cents,
                         group.credit_cents);
  }
  for (const auto& [type, count] : models::gst_entry_counts(unit, start, end)) {
    if (!is_skipped(type)) totals.entries += count;
  }

  // The totals hold the settlements too: read those few whole and take them out.
  LineSums settlements;
  const std::vector<long long> candidates =
      models::gst_settlement_candidates(unit, start, end, chart.gst_named_codes());
  for_each_entry_with_id(unit, candidates, chart, [&](const PeriodEntry& entry) {
    if (is_skipped(entry.type) || !is_gst_settlement(entry)) return;
    settlements.add_lines(entry);
    --totals.entries;
  });
  totals.sums.subtract(settlements);
  return totals;
}

}  // namespace quorva::gst
