#pragma once
// Timesheets: the tables `timesheets` and `time_entries` (a timesheet owns its entries), the
// statuses, and the SQL that reads and writes them. Timesheets never post to the ledger.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

// Stored by name.
enum class TimesheetStatus { DRAFT, SUBMITTED, APPROVED, INVOICED };

std::string_view timesheet_status_name(TimesheetStatus status);
std::optional<TimesheetStatus> timesheet_status_named(std::string_view name);
// "Draft", "Ready for approval", "Approved - ready to invoice", "Invoiced".
std::string_view timesheet_status_label(TimesheetStatus status);

struct TimeEntry {
  long long id = 0;
  long long timesheet_id = 0;
  clock::Date date{};
  std::string start_time;  // "HH:MM" as typed, at most 5 characters; empty when none
  std::string end_time;
  double hours = 0;
  std::string description;
  bool billable = true;
};

struct Timesheet {
  long long id = 0;
  long long contact_id = 0;
  clock::Date month_start{};
  clock::Date month_end{};
  TimesheetStatus status = TimesheetStatus::DRAFT;
  double hourly_rate = 0;
  double total_hours = 0;   // rounded to two decimals
  double total_amount = 0;  // rounded to the cent
  std::optional<long long> invoice_id;
  std::string notes;
  std::string created_at;          // UTC
  std::string updated_at;          // UTC
  std::vector<TimeEntry> entries;  // in date order, then id (loaded by load_timesheet only)
};

db::TableDefinition timesheets_table();
db::TableDefinition time_entries_table();

// The timesheet with its entries, or nothing.
std::optional<Timesheet> load_timesheet(db::UnitOfWork& unit, long long id);

// A list row: the timesheet (without entries) and its contact's name and company.
struct TimesheetRow {
  Timesheet timesheet;
  std::string contact_name;
  std::string contact_company;
  long long entry_count = 0;
};

// Latest month first, then highest id, at most `limit`.
std::vector<TimesheetRow> load_timesheet_rows(db::UnitOfWork& unit, int limit);

// How many timesheets are SUBMITTED or APPROVED.
long long count_waiting_timesheets(db::UnitOfWork& unit);

// Inserts the timesheet and its entries with the time stamps set to now; returns its id.
// Does not commit.
long long insert_timesheet(db::UnitOfWork& unit, const Timesheet& timesheet);

// Writes the status, the invoice and updated_at. Does not commit.
void save_timesheet_status(db::UnitOfWork& unit, const Timesheet& timesheet);

// Deletes the timesheet and its entries. Does not commit.
void delete_timesheet(db::UnitOfWork& unit, long long id);

}  // namespace quorva::models
