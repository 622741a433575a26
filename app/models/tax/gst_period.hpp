#pragma once
// Saved GST returns: the table `gst_periods`, one snapshot of a period's figures per date
// range, and the SQL that reads and writes it. The rules (what may be saved or filed) live in
// services/gst_periods.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

// A saved return. Once FILED it is the record of what was sent to Inland Revenue.
struct GstPeriod {
  long long id = 0;
  clock::Date period_start{};
  clock::Date period_end{};
  std::string frequency = "2-monthly";  // the filing frequency setting when saved
  std::string basis = "invoice";        // the accounting basis setting when saved
  std::string status = "OPEN";          // "OPEN" or "FILED"
  std::optional<clock::Date> filed_date;
  // Dollars already rounded to the cent; read them with money::to_decimal.
  double gst_payable = 0;      // Box 15 when saved
  double sales_total = 0;      // Box 5 when saved
  double purchases_total = 0;  // Box 11 when saved
  std::string notes;
  std::string created_at;  // UTC

  bool is_filed() const { return status == "FILED"; }
};

db::TableDefinition gst_periods_table();

// Creates the unique index on (period_start, period_end) when it is missing. Books whose older
// rows already hold two snapshots of one range keep them and go without the index: history is
// never deleted to make room. Does not commit.
void create_gst_period_guard_index(db::UnitOfWork& unit);

// The snapshot with that id, or nothing.
std::optional<GstPeriod> load_gst_period(db::UnitOfWork& unit, long long id);

// The snapshot of exactly this range, or nothing.
std::optional<GstPeriod> load_gst_period_for_range(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// The first snapshot (lowest start) whose range overlaps [start, end] without being exactly it.
std::optional<GstPeriod> load_overlapping_gst_period(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// At most `limit` snapshots, latest period start first (then highest id).
std::vector<GstPeriod> load_gst_periods(db::UnitOfWork& unit, int limit);

// Inserts the snapshot with created_at set to now; returns its id. Does not commit.
long long insert_gst_period(db::UnitOfWork& unit, const GstPeriod& period);

// Writes every column but id and created_at. Does not commit.
void save_gst_period(db::UnitOfWork& unit, const GstPeriod& period);

}  // namespace quorva::models
