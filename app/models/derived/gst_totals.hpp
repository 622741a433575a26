#pragma once
// What the GST return adds up, kept by triggers on the journal tables so a year's return reads a
// few thousand rows instead of every line:
//  - `gst_daily_totals`: the lines of the entries in the record (drafts left out), summed per
//    date, entry type, account, tax code and side (a debit line, a credit line, or neither);
//  - `gst_daily_entries`: how many entries in the record with at least one line fall on each
//    date, per entry type;
//  - `gst_entry_mix`: per entry, how many of its lines are on the two GST accounts and how many
//    are on accounts other than the bank and those two, so that the few entries that may settle
//    GST with Inland Revenue can be found without reading every line.
// Derived data: rebuilt from the lines when they or their triggers are created, never audit
// evidence (the chain and the audit work read the lines themselves).

#include <map>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/journal.hpp"

namespace quorva::models {

std::vector<db::TableDefinition> gst_totals_tables();

// Creates the triggers that keep the three tables in step with every insert, update and delete
// of a line, and every insert, delete or change of an entry's date, type or draft status, inside
// the same transaction, unless they are stored exactly as this version writes them. Returns true
// when it (re)created them: the tables then need rebuilding (see trigger_sql::install_triggers).
bool create_gst_total_triggers(db::UnitOfWork& unit);

// Fills the three tables from the journal (for books that had lines before they existed, or whose
// triggers were not this version's).
void rebuild_gst_totals(db::UnitOfWork& unit);

// One group of lines: side is 1 for lines with a debit, -1 for lines with a credit and no debit,
// 0 for lines with neither. Cents are summed over the group's lines.
struct GstLineTotal {
  EntryType entry_type = EntryType::MANUAL;
  std::string account_code;
  std::string tax_code;  // empty when the lines hold none
  int side = 0;
  long long debit_cents = 0;
  long long credit_cents = 0;
};

// The groups of lines of entries dated within [start, end] (stored dates compared as text, as
// every period query does). Throws std::runtime_error on an unknown entry type.
std::vector<GstLineTotal> gst_line_totals(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// How many entries with lines are dated within [start, end], per entry type.
std::map<EntryType, long long> gst_entry_counts(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// Ids of the entries in the record dated within [start, end] that may settle GST: those with a
// line on 2-2000 or 2-2100 and every other line on the bank, and those with a line on any of
// `gst_named_codes`. Ascending, without repeats.
std::vector<long long> gst_settlement_candidates(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                                 const std::vector<std::string>& gst_named_codes);

}  // namespace quorva::models
