#include "models/sales/timesheet.hpp"

#include <SQLiteCpp/Statement.h>

#include <array>

namespace quorva::models {

namespace {

struct StatusRow {
  TimesheetStatus status;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<StatusRow, 4> status_rows = {{
    {TimesheetStatus::DRAFT, "DRAFT", "Draft"},
    {TimesheetStatus::SUBMITTED, "SUBMITTED", "Ready for approval"},
    {TimesheetStatus::APPROVED, "APPROVED", "Approved - ready to invoice"},
    {TimesheetStatus::INVOICED, "INVOICED", "Invoiced"},
}};

constexpr const char* timesheet_columns =
    "t.id, t.contact_id, t.month_start, t.month_end, t.status, t.hourly_rate, t.total_hours, t.total_amount, "
    "t.invoice_id, t.notes, t.created_at, t.updated_at";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }
double number_of(const SQLite::Column& column) { return column.isNull() ? 0 : column.getDouble(); }
clock::Date date_of(const SQLite::Column& column) {
  return clock::parse_iso_date(text_of(column)).value_or(clock::Date{});
}

// The timesheet columns from `first` on, in timesheet_columns order.
Timesheet read_timesheet(SQLite::Statement& row, int first = 0) {
  Timesheet sheet;
  sheet.id = row.getColumn(first + 0).getInt64();
  sheet.contact_id = row.getColumn(first + 1).getInt64();
  sheet.month_start = date_of(row.getColumn(first + 2));
  sheet.month_end = date_of(row.getColumn(first + 3));
  // A status this version does not know reads as a draft, which can only move forward by the rules.
  sheet.status = timesheet_status_named(text_of(row.getColumn(first + 4))).value_or(TimesheetStatus::DRAFT);
  sheet.hourly_rate = number_of(row.getColumn(first + 5));
  sheet.total_hours = number_of(row.getColumn(first + 6));
  sheet.total_amount = number_of(row.getColumn(first + 7));
  if (!row.getColumn(first + 8).isNull()) sheet.invoice_id = row.getColumn(first + 8).getInt64();
  sheet.notes = text_of(row.getColumn(first + 9));
  sheet.created_at = text_of(row.getColumn(first + 10));
  sheet.updated_at = text_of(row.getColumn(first + 11));
  return sheet;
}

}  // namespace

std::string_view timesheet_status_name(TimesheetStatus status) {
  for (const StatusRow& row : status_rows) {
    if (row.status == status) return row.name;
  }
  return "DRAFT";
}

std::optional<TimesheetStatus> timesheet_status_named(std::string_view name) {
  for (const StatusRow& row : status_rows) {
    if (row.name == name) return row.status;
  }
  return std::nullopt;
}

std::string_view timesheet_status_label(TimesheetStatus status) {
  for (const StatusRow& row : status_rows) {
    if (row.status == status) return row.label;
  }
  return "Draft";
}

db::TableDefinition timesheets_table() {
  return {"timesheets",
          "CREATE TABLE IF NOT EXISTS timesheets ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "contact_id INTEGER NOT NULL REFERENCES contacts (id), "
          "month_start DATE NOT NULL, "
          "month_end DATE NOT NULL, "
          "status VARCHAR(9) NOT NULL DEFAULT 'DRAFT', "
          "hourly_rate FLOAT DEFAULT 0, "
          "total_hours FLOAT DEFAULT 0, "
          "total_amount FLOAT DEFAULT 0, "
          "invoice_id INTEGER REFERENCES invoices (id), "
          "notes VARCHAR(500) DEFAULT '', "
          "created_at DATETIME, "
          "updated_at DATETIME)",
          {// The list: latest month first, then highest id.
           "CREATE INDEX IF NOT EXISTS ix_timesheets_month ON timesheets (month_start DESC, id DESC)",
           // The overview counts the waiting ones.
           "CREATE INDEX IF NOT EXISTS ix_timesheets_status ON timesheets (status)"}};
}

db::TableDefinition time_entries_table() {
  return {"time_entries",
          "CREATE TABLE IF NOT EXISTS time_entries ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "timesheet_id INTEGER NOT NULL REFERENCES timesheets (id) ON DELETE CASCADE, "
          "date DATE NOT NULL, "
          "start_time VARCHAR(5) DEFAULT '', "
          "end_time VARCHAR(5) DEFAULT '', "
          "hours FLOAT DEFAULT 0, "
          "description VARCHAR(500) DEFAULT '', "
          "billable BOOLEAN DEFAULT 1)",
          {"CREATE INDEX IF NOT EXISTS ix_time_entries_timesheet ON time_entries (timesheet_id, date)"}};
}

std::optional<Timesheet> load_timesheet(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(),
                          std::string("SELECT ") + timesheet_columns + " FROM timesheets t WHERE t.id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  Timesheet sheet = read_timesheet(query);
  SQLite::Statement entries(unit.connection(),
                            "SELECT id, timesheet_id, date, start_time, end_time, hours, description, billable "
                            "FROM time_entries WHERE timesheet_id = ? ORDER BY date, id");
  entries.bind(1, static_cast<int64_t>(id));
  while (entries.executeStep()) {
    TimeEntry entry;
    entry.id = entries.getColumn(0).getInt64();
    entry.timesheet_id = entries.getColumn(1).getInt64();
    entry.date = date_of(entries.getColumn(2));
    entry.start_time = text_of(entries.getColumn(3));
    entry.end_time = text_of(entries.getColumn(4));
    entry.hours = number_of(entries.getColumn(5));
    entry.description = text_of(entries.getColumn(6));
    entry.billable = entries.getColumn(7).isNull() || entries.getColumn(7).getInt() != 0;
    sheet.entries.push_back(std::move(entry));
  }
  return sheet;
}

std::vector<TimesheetRow> load_timesheet_rows(db::UnitOfWork& unit, int limit) {
  // The page of timesheets first (walking the month index), then their contacts and counts.
  SQLite::Statement query(unit.connection(),
                          std::string("SELECT ") + timesheet_columns +
                              ", c.name, c.company_name, "
                              "(SELECT COUNT(*) FROM time_entries e WHERE e.timesheet_id = t.id) "
                              "FROM (SELECT * FROM timesheets ORDER BY month_start DESC, id DESC LIMIT ?) t "
                              "LEFT JOIN contacts c ON c.id = t.contact_id ORDER BY t.month_start DESC, t.id DESC");
  query.bind(1, limit);
  std::vector<TimesheetRow> rows;
  while (query.executeStep()) {
    TimesheetRow row;
    row.timesheet = read_timesheet(query);
    row.contact_name = text_of(query.getColumn(12));
    row.contact_company = text_of(query.getColumn(13));
    row.entry_count = query.getColumn(14).getInt64();
    rows.push_back(std::move(row));
  }
  return rows;
}

long long count_waiting_timesheets(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          "SELECT COUNT(*) FROM timesheets WHERE status IN ('SUBMITTED', 'APPROVED')");
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

long long insert_timesheet(db::UnitOfWork& unit, const Timesheet& sheet) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO timesheets (contact_id, month_start, month_end, status, hourly_rate, "
                           "total_hours, total_amount, invoice_id, notes, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const std::string now = clock::utc_now_text();
  insert.bind(1, static_cast<int64_t>(sheet.contact_id));
  insert.bind(2, clock::format_iso(sheet.month_start));
  insert.bind(3, clock::format_iso(sheet.month_end));
  insert.bind(4, std::string(timesheet_status_name(sheet.status)));
  insert.bind(5, sheet.hourly_rate);
  insert.bind(6, sheet.total_hours);
  insert.bind(7, sheet.total_amount);
  if (sheet.invoice_id) {
    insert.bind(8, static_cast<int64_t>(*sheet.invoice_id));
  } else {
    insert.bind(8);
  }
  insert.bind(9, sheet.notes);
  insert.bind(10, now);
  insert.bind(11, now);
  insert.exec();
  const long long id = unit.last_insert_id();
  SQLite::Statement entry_insert(unit.connection(),
                                 "INSERT INTO time_entries (timesheet_id, date, start_time, end_time, hours, "
                                 "description, billable) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const TimeEntry& entry : sheet.entries) {
    entry_insert.reset();
    entry_insert.bind(1, static_cast<int64_t>(id));
    entry_insert.bind(2, clock::format_iso(entry.date));
    entry_insert.bind(3, entry.start_time);
    entry_insert.bind(4, entry.end_time);
    entry_insert.bind(5, entry.hours);
    entry_insert.bind(6, entry.description);
    entry_insert.bind(7, entry.billable ? 1 : 0);
    entry_insert.exec();
  }
  return id;
}

void save_timesheet_status(db::UnitOfWork& unit, const Timesheet& sheet) {
  SQLite::Statement update(unit.connection(),
                           "UPDATE timesheets SET status = ?, invoice_id = ?, updated_at = ? WHERE id = ?");
  update.bind(1, std::string(timesheet_status_name(sheet.status)));
  if (sheet.invoice_id) {
    update.bind(2, static_cast<int64_t>(*sheet.invoice_id));
  } else {
    update.bind(2);
  }
  update.bind(3, clock::utc_now_text());
  update.bind(4, static_cast<int64_t>(sheet.id));
  update.exec();
}

void delete_timesheet(db::UnitOfWork& unit, long long id) {
  // The entries go first: books made without the cascade still lose them with their timesheet.
  unit.execute("DELETE FROM time_entries WHERE timesheet_id = ?", static_cast<int64_t>(id));
  unit.execute("DELETE FROM timesheets WHERE id = ?", static_cast<int64_t>(id));
}

}  // namespace quorva::models
