#include "services/sales/timesheets/timesheets.hpp"

#include "core/text.hpp"
#include "db/schema.hpp"
#include "services/books/money/money.hpp"

namespace quorva::timesheets {

using nlohmann::json;

namespace {

constexpr const char* back_to_new = "/timesheets/new";

std::string page_of(const Timesheet& sheet) { return "/timesheets/" + std::to_string(sheet.id); }

// Minutes since midnight of "H:MM" (more after a second colon ignored), or nothing.
std::optional<int> minutes_of(std::string_view typed) {
  const std::vector<std::string> parts = text::split(typed, ':');
  if (parts.size() < 2) return std::nullopt;
  long long hour = 0, minute = 0;
  if (!text::parse_whole_number(text::trim(parts[0]), hour) || !text::parse_whole_number(text::trim(parts[1]), minute))
    return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return static_cast<int>(hour * 60 + minute);
}

clock::Date last_of_month(clock::Date date) {
  return clock::Date(std::chrono::year_month_day_last(date.year(), std::chrono::month_day_last(date.month())));
}

// The rate with commas, "$" and blanks removed; nothing when it is not a number from 0 to 1,000,000.
std::optional<Decimal> read_rate(const std::string& typed) {
  std::string cleaned;
  for (char c : typed) {
    if (c != ',' && c != '$' && c != ' ' && c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (cleaned.empty()) return money::ZERO;
  std::optional<Decimal> rate = money::parse_typed_number(cleaned);
  if (!rate || *rate < money::ZERO || *rate > Decimal(1'000'000)) return std::nullopt;
  return money::money(*rate);
}

void recalculate(Timesheet& sheet) {
  Decimal hours = money::ZERO;
  for (const models::TimeEntry& entry : sheet.entries) hours += money::to_decimal(entry.hours);
  hours = money::money(hours);
  sheet.total_hours = money::amount(hours);
  sheet.total_amount = money::amount(hours * money::to_decimal(sheet.hourly_rate));
}

// Hours as a page shows them: "16", "8.5", "15.25".
std::string hours_text(double hours) {
  std::string text = money::money(money::to_decimal(hours)).to_string();
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string month_name(clock::Date date) { return clock::format_pattern(clock::DateTime{date}, "%B %Y"); }

}  // namespace

Decimal hours_between(std::string_view start, std::string_view end) {
  const std::optional<int> from = minutes_of(start);
  const std::optional<int> to = minutes_of(end);
  if (!from || !to || *to <= *from) return money::ZERO;
  return money::money(Decimal(*to - *from) / Decimal(60));
}

Timesheet create_timesheet(db::UnitOfWork& unit, const TimesheetForm& form, clock::Date today) {
  const std::optional<Decimal> rate = read_rate(form.hourly_rate);
  if (!rate) throw TimesheetError("Enter the hourly rate as a non-negative number below $1,000,000.", back_to_new);
  long long contact_id = 0;
  if (!text::parse_whole_number(text::trim(form.contact_id), contact_id) || contact_id <= 0)
    throw TimesheetError("Choose who the hours are for.", back_to_new);
  if (!models::load_contact(unit, contact_id)) throw TimesheetError("Choose a contact that exists.", back_to_new);

  Timesheet sheet;
  sheet.contact_id = contact_id;
  const clock::Date first_of_month(today.year(), today.month(), std::chrono::day(1));
  sheet.month_start = clock::parse_iso_date(form.month_start).value_or(first_of_month);
  sheet.month_end = last_of_month(sheet.month_start);
  sheet.hourly_rate = money::amount(*rate);
  sheet.notes = text::cut_utf8(text::trim(form.notes), 500);
  for (const EntryForm& typed : form.entries) {
    const std::optional<clock::Date> date = clock::parse_iso_date(typed.date);
    if (!date) continue;
    Decimal hours = money::to_decimal(typed.hours);
    if (hours > Decimal(24)) throw TimesheetError("Enter each day's hours as a number from 0 to 24.", back_to_new);
    hours = money::money(hours);
    const std::string start = text::trim(typed.start), end = text::trim(typed.end);
    if (hours <= money::ZERO && !start.empty() && !end.empty()) hours = hours_between(start, end);
    if (hours <= money::ZERO) continue;
    models::TimeEntry entry;
    entry.date = *date;
    entry.start_time = text::cut_utf8(start, 5);
    entry.end_time = text::cut_utf8(end, 5);
    entry.hours = money::amount(hours);
    entry.description = text::cut_utf8(text::trim(typed.description), 500);
    sheet.entries.push_back(std::move(entry));
  }
  recalculate(sheet);
  sheet.id = models::insert_timesheet(unit, sheet);
  unit.commit();
  return *find_timesheet(unit, sheet.id);
}

void submit_timesheet(db::UnitOfWork& unit, Timesheet& sheet) {
  if (sheet.status != TimesheetStatus::DRAFT)
    throw TimesheetError("That timesheet has already been sent for approval.", page_of(sheet));
  if (sheet.entries.empty()) throw TimesheetError("Add at least one day of hours first.", page_of(sheet));
  sheet.status = TimesheetStatus::SUBMITTED;
  models::save_timesheet_status(unit, sheet);
  unit.commit();
}

void approve_timesheet(db::UnitOfWork& unit, Timesheet& sheet) {
  if (sheet.status != TimesheetStatus::SUBMITTED)
    throw TimesheetError("Only a submitted timesheet can be approved.", page_of(sheet));
  sheet.status = TimesheetStatus::APPROVED;
  models::save_timesheet_status(unit, sheet);
  unit.commit();
}

void delete_timesheet(db::UnitOfWork& unit, const Timesheet& sheet) {
  if (sheet.invoice_id) throw TimesheetError("That timesheet has been invoiced and cannot be deleted.", page_of(sheet));
  models::delete_timesheet(unit, sheet.id);
  unit.commit();
}

std::optional<Timesheet> find_timesheet(db::UnitOfWork& unit, long long id) { return models::load_timesheet(unit, id); }

long long waiting_count(db::UnitOfWork& unit) {
  if (!db::table_exists(unit, "timesheets")) return 0;
  return models::count_waiting_timesheets(unit);
}

std::optional<InvoicePrefill> invoice_prefill(db::UnitOfWork& unit, long long id) {
  const std::optional<Timesheet> sheet = find_timesheet(unit, id);
  if (!sheet || sheet->status != TimesheetStatus::APPROVED) return std::nullopt;
  const std::optional<models::Contact> contact = models::load_contact(unit, sheet->contact_id);
  InvoicePrefill prefill;
  prefill.contact_id = sheet->contact_id;
  prefill.description = (contact ? contact->name : std::string()) + " - services for " + period_label(*sheet);
  prefill.quantity = money::to_decimal(sheet->total_hours);
  prefill.unit_price = money::to_decimal(sheet->hourly_rate);
  prefill.notes = "Timesheet " + clock::format_iso(sheet->month_start) + " to " + clock::format_iso(sheet->month_end);
  return prefill;
}

Timesheet timesheet_to_invoice(db::UnitOfWork& unit, std::string_view id_text, long long contact_id) {
  long long id = 0;
  std::optional<Timesheet> sheet;
  if (text::parse_whole_number(text::trim(id_text), id) && id > 0) sheet = find_timesheet(unit, id);
  if (!sheet || sheet->status != TimesheetStatus::APPROVED)
    throw TimesheetError("That timesheet is not ready to invoice.", "/invoices/new");
  if (sheet->contact_id != contact_id) {
    const std::optional<models::Contact> contact = models::load_contact(unit, sheet->contact_id);
    throw TimesheetError("An invoice made from a timesheet is for the timesheet's customer, " +
                             (contact ? contact->display_name() : std::string("who it was made for")) + ".",
                         "/invoices/new");
  }
  return *sheet;
}

void mark_invoiced(db::UnitOfWork& unit, Timesheet& sheet, long long invoice_id) {
  sheet.status = TimesheetStatus::INVOICED;
  sheet.invoice_id = invoice_id;
  models::save_timesheet_status(unit, sheet);
}

std::string period_label(const Timesheet& sheet) { return month_name(sheet.month_start); }

Decimal billable_hours(const Timesheet& sheet) {
  Decimal hours = money::ZERO;
  for (const models::TimeEntry& entry : sheet.entries) {
    if (entry.billable) hours += money::to_decimal(entry.hours);
  }
  return money::money(hours);
}

namespace {

json base_record(const Timesheet& sheet) {
  return json{{"id", sheet.id},
              {"contact_id", sheet.contact_id},
              {"month_start", clock::format_iso(sheet.month_start)},
              {"month_end", clock::format_iso(sheet.month_end)},
              {"status", std::string(models::timesheet_status_name(sheet.status))},
              {"status_label", std::string(models::timesheet_status_label(sheet.status))},
              {"hourly_rate", sheet.hourly_rate},
              {"total_hours", sheet.total_hours},
              {"total_hours_text", hours_text(sheet.total_hours)},
              {"total_amount", sheet.total_amount},
              {"invoice_id", sheet.invoice_id ? json(*sheet.invoice_id) : json(nullptr)},
              {"notes", sheet.notes},
              {"created_at", sheet.created_at},
              {"updated_at", sheet.updated_at},
              {"period_label", period_label(sheet)}};
}

}  // namespace

json timesheet_record(const Timesheet& sheet, const std::optional<models::Contact>& contact) {
  json record = base_record(sheet);
  record["billable_hours"] = money::amount(billable_hours(sheet));
  record["entry_count"] = sheet.entries.size();
  record["contact"] =
      contact ? json{{"id", contact->id}, {"name", contact->name}, {"display_name", contact->display_name()}}
              : json(nullptr);
  json entries = json::array();
  for (const models::TimeEntry& entry : sheet.entries) {
    entries.push_back({{"id", entry.id},
                       {"date", clock::format_iso(entry.date)},
                       {"weekday", clock::format_pattern(clock::DateTime{entry.date}, "%a")},
                       {"start_time", entry.start_time},
                       {"end_time", entry.end_time},
                       {"hours", entry.hours},
                       {"hours_text", hours_text(entry.hours)},
                       {"description", entry.description},
                       {"billable", entry.billable}});
  }
  record["entries"] = std::move(entries);
  return record;
}

json timesheet_list(db::UnitOfWork& unit) {
  json rows = json::array();
  for (const models::TimesheetRow& row : models::load_timesheet_rows(unit, 100)) {
    json record = base_record(row.timesheet);
    record["entry_count"] = row.entry_count;
    models::Contact contact;
    contact.name = row.contact_name;
    contact.company_name = row.contact_company;
    record["contact"] = row.contact_name.empty() && row.contact_company.empty()
                            ? json(nullptr)
                            : json{{"id", row.timesheet.contact_id}, {"display_name", contact.display_name()}};
    rows.push_back(std::move(record));
  }
  return rows;
}

}  // namespace quorva::timesheets
