#include "models/tax/fbt.hpp"

#include <SQLiteCpp/Statement.h>

#include <stdexcept>

namespace quorva::models {

namespace {

constexpr const char* select_columns =
    "SELECT id, employee_name, benefit_type, description, date_provided, taxable_value, fbt_rate, quarter, "
    "tax_year, journal_entry_id, notes, created_at FROM fbt_benefits";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

FbtBenefit read_benefit(SQLite::Statement& row) {
  FbtBenefit benefit;
  benefit.id = row.getColumn(0).getInt64();
  benefit.employee_name = text_of(row.getColumn(1));
  benefit.benefit_type = text_of(row.getColumn(2));
  benefit.description = text_of(row.getColumn(3));
  const std::string date = text_of(row.getColumn(4));
  const std::optional<clock::Date> provided = clock::parse_iso_date(std::string_view(date).substr(0, 10));
  // A benefit whose date cannot be read is damage worth a loud failure, not a guess.
  if (!provided) throw std::runtime_error("Fringe benefit " + std::to_string(benefit.id) + " has an unreadable date");
  benefit.date_provided = *provided;
  benefit.taxable_value = row.getColumn(5).getDouble();
  benefit.fbt_rate = text_of(row.getColumn(6));
  benefit.quarter = row.getColumn(7).getInt();
  benefit.tax_year = row.getColumn(8).getInt();
  if (!row.getColumn(9).isNull()) benefit.journal_entry_id = row.getColumn(9).getInt64();
  benefit.notes = text_of(row.getColumn(10));
  benefit.created_at = text_of(row.getColumn(11));
  return benefit;
}

std::vector<FbtBenefit> read_all(SQLite::Statement& query) {
  std::vector<FbtBenefit> benefits;
  while (query.executeStep()) benefits.push_back(read_benefit(query));
  return benefits;
}

}  // namespace

db::TableDefinition fbt_benefits_table() {
  return {"fbt_benefits",
          "CREATE TABLE IF NOT EXISTS fbt_benefits ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "employee_name VARCHAR(200) NOT NULL, "
          "benefit_type VARCHAR(30) NOT NULL, "
          "description VARCHAR(500) DEFAULT '', "
          "date_provided DATE NOT NULL, "
          "taxable_value FLOAT NOT NULL, "
          "fbt_rate VARCHAR(10) NOT NULL DEFAULT 'SINGLE', "
          "quarter INTEGER NOT NULL, "
          "tax_year INTEGER NOT NULL, "
          "journal_entry_id INTEGER REFERENCES journal_entries (id), "
          "notes TEXT DEFAULT '', "
          "created_at DATETIME)",
          {"CREATE INDEX IF NOT EXISTS ix_fbt_benefits_quarter ON fbt_benefits (tax_year, quarter, date_provided)"}};
}

db::TableDefinition fbt_filings_table() {
  return {"fbt_filings",
          "CREATE TABLE IF NOT EXISTS fbt_filings ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "quarter INTEGER NOT NULL, "
          "tax_year INTEGER NOT NULL, "
          "period_start DATE NOT NULL, "
          "period_end DATE NOT NULL, "
          "total_value FLOAT NOT NULL, "
          "fbt_payable FLOAT NOT NULL, "
          "num_employees INTEGER NOT NULL, "
          "status VARCHAR(10) DEFAULT 'DRAFT', "
          "filed_date DATE, "
          "created_at DATETIME)",
          {}};
}

std::vector<FbtBenefit> load_fbt_benefits_of_year(db::UnitOfWork& unit, int tax_year) {
  SQLite::Statement query(unit.connection(),
                          std::string(select_columns) + " WHERE tax_year = ? ORDER BY quarter, date_provided, id");
  query.bind(1, tax_year);
  return read_all(query);
}

std::vector<FbtBenefit> load_fbt_benefits_of_quarter(db::UnitOfWork& unit, int quarter, int tax_year) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) +
                                                 " WHERE tax_year = ? AND quarter = ? ORDER BY date_provided, id");
  query.bind(1, tax_year);
  query.bind(2, quarter);
  return read_all(query);
}

long long insert_fbt_benefit(db::UnitOfWork& unit, const FbtBenefit& benefit) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO fbt_benefits (employee_name, benefit_type, description, date_provided, "
                           "taxable_value, fbt_rate, quarter, tax_year, journal_entry_id, notes, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, benefit.employee_name);
  insert.bind(2, benefit.benefit_type);
  insert.bind(3, benefit.description);
  insert.bind(4, clock::format_iso(benefit.date_provided));
  insert.bind(5, benefit.taxable_value);
  insert.bind(6, benefit.fbt_rate);
  insert.bind(7, benefit.quarter);
  insert.bind(8, benefit.tax_year);
  if (benefit.journal_entry_id) {
    insert.bind(9, static_cast<int64_t>(*benefit.journal_entry_id));
  } else {
    insert.bind(9);
  }
  insert.bind(10, benefit.notes);
  insert.bind(11, clock::utc_now_text());
  insert.exec();
  return unit.last_insert_id();
}

bool delete_fbt_benefit(db::UnitOfWork& unit, long long id) {
  SQLite::Statement remove(unit.connection(), "DELETE FROM fbt_benefits WHERE id = ?");
  remove.bind(1, static_cast<int64_t>(id));
  return remove.exec() > 0;
}

}  // namespace quorva::models
