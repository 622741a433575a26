#pragma once
// Saved GST returns ("snapshots"): the figures of a period as they stood when the user filed it.
// A snapshot is saved OPEN, refreshed by saving the same range again, and marked FILED once the
// return has gone to Inland Revenue; a filed snapshot is never overwritten, and the screen flags
// any snapshot the ledger no longer agrees with. Every operation takes the caller's unit of work.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/tax/gst_period.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::gst_periods {

using models::GstPeriod;

// A snapshot the books refuse to save. The message is a whole sentence for the user; nothing has
// been written when it is thrown.
struct GstPeriodError : UserError {
  using UserError::UserError;
};

// How many snapshots the screen shows and checks against the ledger.
inline constexpr int saved_period_limit = 24;

// Throws GstPeriodError when [start, end] cannot be saved as a snapshot: the start is after the
// end; the business is registered from a date after the period ends; or another snapshot
// overlaps the range without being exactly it ("That period overlaps the return already saved
// for {start} to {end}. ..."). Callers hold the write lock from here until save_period commits.
void check_range_to_save(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// Saves the figures of [start, end] (gst::calculate_gst_return) as its snapshot: updates the
// snapshot of exactly this range, or creates one OPEN, with the frequency and basis settings of
// this moment, Box 15 as gst_payable, Box 5 as sales_total and Box 11 as purchases_total. Notes
// (trimmed, cut to 500 characters) replace the stored ones only when not empty. Commits.
// Throws GstPeriodError when that range's snapshot is already FILED.
GstPeriod save_period(db::UnitOfWork& unit, clock::Date start, clock::Date end, std::string_view notes = "");

// Marks the snapshot FILED on `filed_on` and commits. A snapshot already filed keeps its first
// filing date: that is when the return went to Inland Revenue. Nothing when there is no such id.
std::optional<GstPeriod> mark_period_filed(db::UnitOfWork& unit, long long id, clock::Date filed_on = clock::today());

// At most saved_period_limit snapshots, latest period start first.
std::vector<GstPeriod> saved_periods(db::UnitOfWork& unit);

// Whether the ledger's figures for the snapshot's range no longer match what was saved: its
// sales total against Box 5, purchases total against Box 11 or GST payable against Box 15, each
// stored value rounded to the cent.
bool has_drifted(const GstPeriod& period, const gst::GstReturn& figures);

// The snapshot as a template sees it: every column, dates as ISO text (filed_date null when not
// filed), amounts as numbers, and is_filed.
nlohmann::json gst_period_record(const GstPeriod& period);

}  // namespace quorva::gst_periods
