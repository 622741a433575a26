#pragma once
// What a period's ordinary entries add to the GST return, read from the daily GST totals the
// books keep (models/gst_totals.hpp) instead of line by line: only the few entries that may
// settle GST with Inland Revenue are read whole, and taken away again when they do.

#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/journal.hpp"
#include "services/tax/gst/lines.hpp"

namespace quorva::gst {

struct PeriodTotals {
  LineSums sums;
  long long entries = 0;  // entries with lines that do not settle GST
};

// The entries in the record dated within [start, end] that have lines and do not settle GST,
// leaving out entries of the `skipped` types: their lines added as LineSums::add_lines would,
// and how many there are.
PeriodTotals period_totals(db::UnitOfWork& unit, clock::Date start, clock::Date end, ChartFacts& chart,
                           const std::vector<models::EntryType>& skipped = {});

}  // namespace quorva::gst
