#pragma once
// Timesheets: the hours worked for one customer over one month at one hourly rate, taken
// through a short approval (draft, submitted, approved) and then invoiced once on the ordinary
// invoice form, which marks the timesheet invoiced in the same transaction as the invoice.
// A timesheet is made with its entries and never edited; it posts nothing to the ledger.
//
// No HTTP here. The routes hold the write lock around every change.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/sales/contact.hpp"
#include "models/sales/timesheet.hpp"

namespace quorva::timesheets {

using models::Timesheet;
using models::TimesheetStatus;

// A refusal of the timesheet screens; `location` is where the user is sent back to.
struct TimesheetError : UserError {
  TimesheetError(const std::string& message, std::string where) : UserError(message), where(std::move(where)) {}
  std::string location() const override { return where; }
  std::string where;
};

// The hours from `start` to `end`, rounded to two decimals: each must read "H:MM" or "HH:MM"
// (anything after a second colon ignored) with the hour 0 to 23 and the minute 0 to 59. 0 when
// either cannot be read or the end is not after the start: times never cross midnight.
Decimal hours_between(std::string_view start, std::string_view end);

// One day of the form, as typed; `hours` read by web::form_number (0 when missing or unreadable).
struct EntryForm {
  std::string date;
  std::string start;
  std::string end;
  double hours = 0;
  std::string description;
};

struct TimesheetForm {
  std::string contact_id;  // as typed
  std::string month_start;
  std::string hourly_rate = "0";
  std::string notes;
  std::vector<EntryForm> entries;
};

// Stores a draft timesheet with its entries and totals, and commits. Refuses, back to
// /timesheets/new with nothing stored: a rate that is not a number from 0 to 1,000,000 after
// commas, "$" and blanks are removed ("Enter the hourly rate as a non-negative number below
// $1,000,000."), a contact that is not a whole number ("Choose who the hours are for.") or names
// no contact ("Choose a contact that exists."), and a day of more than 24 hours ("Enter each
// day's hours as a number from 0 to 24."). The start is `month_start` when a real date, else the
// first of this month; the end the last day of the start's month. Days whose date is not a real
// date are skipped, hours of 0 or less come from the times, and days still without hours are
// skipped. Returns the timesheet with its id and entries.
Timesheet create_timesheet(db::UnitOfWork& unit, const TimesheetForm& form, clock::Date today);

// DRAFT to SUBMITTED; refuses another status ("That timesheet has already been sent for
// approval.") and one without entries ("Add at least one day of hours first."). Commits.
void submit_timesheet(db::UnitOfWork& unit, Timesheet& sheet);

// SUBMITTED to APPROVED; refuses another status ("Only a submitted timesheet can be approved.").
// Commits.
void approve_timesheet(db::UnitOfWork& unit, Timesheet& sheet);

// Deletes the timesheet and its entries; refuses one with an invoice ("That timesheet has been
// invoiced and cannot be deleted."). Commits.
void delete_timesheet(db::UnitOfWork& unit, const Timesheet& sheet);

// The timesheet with its entries, or nothing.
std::optional<Timesheet> find_timesheet(db::UnitOfWork& unit, long long id);

// How many timesheets are submitted or approved (0 in books without the table).
long long waiting_count(db::UnitOfWork& unit);

// What the invoice form starts from when it invoices an approved timesheet.
struct InvoicePrefill {
  long long contact_id = 0;
  std::string description;  // "{contact name} - services for July 2026"
  Decimal quantity;         // the total hours
  Decimal unit_price;       // the hourly rate
  std::string notes;        // "Timesheet 2026-07-01 to 2026-07-31"
};

// The prefill for an APPROVED timesheet with this id; nothing for any other.
std::optional<InvoicePrefill> invoice_prefill(db::UnitOfWork& unit, long long id);

// The APPROVED timesheet an invoice is being saved from. Refuses (back to /invoices/new) an id
// that is not an approved timesheet ("That timesheet is not ready to invoice.") and an invoice
// for another contact than the timesheet's ("An invoice made from a timesheet is for the
// timesheet's customer, {name}.").
Timesheet timesheet_to_invoice(db::UnitOfWork& unit, std::string_view id_text, long long contact_id);

// Marks the timesheet INVOICED by that invoice without committing: the caller commits it with
// the invoice.
void mark_invoiced(db::UnitOfWork& unit, Timesheet& sheet, long long invoice_id);

// "July 2026": the start's month in full and its year.
std::string period_label(const Timesheet& sheet);

// Billable hours: the sum of the billable entries' hours, rounded to two decimals.
Decimal billable_hours(const Timesheet& sheet);

// A timesheet as a template sees it: every column (dates ISO, amounts numbers), status (its
// name), status_label, period_label, total_hours_text ("16", "8.5"), billable_hours, entry_count, `contact` (display_name, id;
// null when missing) and `entries` (date, weekday, start_time, end_time, hours, hours_text,
// description, billable).
nlohmann::json timesheet_record(const Timesheet& sheet, const std::optional<models::Contact>& contact);

// The list: at most 100, latest month first then highest id, as records without entries.
nlohmann::json timesheet_list(db::UnitOfWork& unit);

}  // namespace quorva::timesheets
