#include "models/tax/gst_period.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace quorva::models {

namespace {

constexpr const char* select_columns =
    "SELECT id, period_start, period_end, frequency, basis, status, filed_date, gst_payable, sales_total, "
    "purchases_total, notes, created_at FROM gst_periods";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<clock::Date> date_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  const std::string text = column.getString();
  return clock::parse_iso_date(std::string_view(text).substr(0, 10));
}

// A snapshot whose range cannot be read is damage worth a loud failure, not a guess.
clock::Date required_date(const SQLite::Column& column, long long id) {
  std::optional<clock::Date> date = date_of(column);
  if (!date) throw std::runtime_error("GST period " + std::to_string(id) + " has an unreadable date");
  return *date;
}

GstPeriod read_period(SQLite::Statement& row) {
  GstPeriod period;
  period.id = row.getColumn(0).getInt64();
  period.period_start = required_date(row.getColumn(1), period.id);
  period.period_end = required_date(row.getColumn(2), period.id);
  period.frequency = text_of(row.getColumn(3));
  period.basis = text_of(row.getColumn(4));
  period.status = row.getColumn(5).isNull() ? "OPEN" : row.getColumn(5).getString();
  period.filed_date = date_of(row.getColumn(6));
  period.gst_payable = row.getColumn(7).getDouble();  // NULL reads as 0
  period.sales_total = row.getColumn(8).getDouble();
  period.purchases_total = row.getColumn(9).getDouble();
  period.notes = text_of(row.getColumn(10));
  period.created_at = text_of(row.getColumn(11));
  return period;
}

void bind_filed_date(SQLite::Statement& statement, int index, const std::optional<clock::Date>& date) {
  if (date) {
    statement.bind(index, clock::format_iso(*date));
  } else {
    statement.bind(index);
  }
}

}  // namespace

db::TableDefinition gst_periods_table() {
  return {"gst_periods",
          "CREATE TABLE IF NOT EXISTS gst_periods ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "period_start DATE NOT NULL, "
          "period_end DATE NOT NULL, "
          "frequency VARCHAR(20) NOT NULL DEFAULT '2-monthly', "
          "basis VARCHAR(20) NOT NULL DEFAULT 'invoice', "
          "status VARCHAR(10) DEFAULT 'OPEN', "
          "filed_date DATE, "
          "gst_payable FLOAT DEFAULT 0, "
          "sales_total FLOAT DEFAULT 0, "
          "purchases_total FLOAT DEFAULT 0, "
          "notes VARCHAR(500) DEFAULT '', "
          "created_at DATETIME)",
          {}};
}

void create_gst_period_guard_index(db::UnitOfWork& unit) {
  SQLite::Database& connection = unit.connection();
  connection.exec("SAVEPOINT gst_period_index");
  try {
    connection.exec("CREATE UNIQUE INDEX IF NOT EXISTS ux_gst_period_range ON gst_periods (period_start, period_end)");
  } catch (const SQLite::Exception&) {
    connection.exec("ROLLBACK TO gst_period_index");  // two snapshots of one range already: keep them
  }
  connection.exec("RELEASE gst_period_index");
}

std::optional<GstPeriod> load_gst_period(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_period(query);
}

std::optional<GstPeriod> load_gst_period_for_range(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) +
                                                 " WHERE period_start = ? AND period_end = ? ORDER BY id LIMIT 1");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  if (!query.executeStep()) return std::nullopt;
  return read_period(query);
}

std::optional<GstPeriod> load_overlapping_gst_period(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(),
                          std::string(select_columns) +
                              " WHERE period_start <= ?2 AND period_end >= ?1 "
                              "AND NOT (period_start = ?1 AND period_end = ?2) ORDER BY period_start, id LIMIT 1");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  if (!query.executeStep()) return std::nullopt;
  return read_period(query);
}

std::vector<GstPeriod> load_gst_periods(db::UnitOfWork& unit, int limit) {
  SQLite::Statement query(unit.connection(),
                          std::string(select_columns) + " ORDER BY period_start DESC, id DESC LIMIT ?");
  query.bind(1, limit);
  std::vector<GstPeriod> periods;
  while (query.executeStep()) periods.push_back(read_period(query));
  return periods;
}

namespace {

// Binds the stored fields of a period, period_start to notes, as values 1 to 10.
void bind_period_fields(SQLite::Statement& statement, const GstPeriod& period) {
  statement.bind(1, clock::format_iso(period.period_start));
  statement.bind(2, clock::format_iso(period.period_end));
  statement.bind(3, period.frequency);
  statement.bind(4, period.basis);
  statement.bind(5, period.status);
  bind_filed_date(statement, 6, period.filed_date);
  statement.bind(7, period.gst_payable);
  statement.bind(8, period.sales_total);
  statement.bind(9, period.purchases_total);
  statement.bind(10, period.notes);
}

}  // namespace

long long insert_gst_period(db::UnitOfWork& unit, const GstPeriod& period) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO gst_periods (period_start, period_end, frequency, basis, status, filed_date, "
                           "gst_payable, sales_total, purchases_total, notes, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_period_fields(insert, period);
  insert.bind(11, clock::utc_now_text());
  insert.exec();
  return unit.last_insert_id();
}

void save_gst_period(db::UnitOfWork& unit, const GstPeriod& period) {
  SQLite::Statement update(unit.connection(),
                           "UPDATE gst_periods SET period_start = ?, period_end = ?, frequency = ?, basis = ?, "
                           "status = ?, filed_date = ?, gst_payable = ?, sales_total = ?, purchases_total = ?, "
                           "notes = ? WHERE id = ?");
  bind_period_fields(update, period);
  update.bind(11, static_cast<int64_t>(period.id));
  update.exec();
}

}  // namespace quorva::models
