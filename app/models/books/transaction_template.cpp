#include "models/books/transaction_template.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/clock.hpp"

namespace quorva::models {

namespace {

constexpr const char* select_columns =
    "SELECT id, name, description, template_type, frequency, next_date, amount, is_gst_inclusive, debit_account, "
    "credit_account, contact_id, last_generated_date, is_active, created_at FROM transaction_templates";

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<clock::Date> date_of(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return clock::parse_iso_date(column.getString());
}

TransactionTemplate read_item(SQLite::Statement& row) {
  TransactionTemplate item;
  item.id = row.getColumn(0).getInt64();
  item.name = text_of(row.getColumn(1));
  item.description = text_of(row.getColumn(2));
  item.template_type = text_of(row.getColumn(3));
  item.frequency = text_of(row.getColumn(4));
  // A next date that cannot be read (only a hand-edited row holds one) counts as due today.
  item.next_date = date_of(row.getColumn(5)).value_or(clock::today());
  item.amount = row.getColumn(6).isNull() ? 0 : row.getColumn(6).getDouble();
  item.is_gst_inclusive = row.getColumn(7).isNull() || row.getColumn(7).getInt() != 0;
  item.debit_account = text_of(row.getColumn(8));
  item.credit_account = text_of(row.getColumn(9));
  if (!row.getColumn(10).isNull()) item.contact_id = row.getColumn(10).getInt64();
  item.last_generated_date = date_of(row.getColumn(11));
  item.is_active = row.getColumn(12).isNull() || row.getColumn(12).getInt() != 0;
  item.created_at = text_of(row.getColumn(13));
  return item;
}

}  // namespace

db::TableDefinition transaction_templates_table() {
  return {"transaction_templates",
          "CREATE TABLE IF NOT EXISTS transaction_templates ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "name VARCHAR(200) NOT NULL, "
          "description VARCHAR(500) DEFAULT '', "
          "template_type VARCHAR(20) NOT NULL, "
          "frequency VARCHAR(15) NOT NULL, "
          "next_date DATE NOT NULL, "
          "amount FLOAT NOT NULL, "
          "is_gst_inclusive BOOLEAN DEFAULT 1, "
          "debit_account VARCHAR(10) REFERENCES accounts (code), "
          "credit_account VARCHAR(10) REFERENCES accounts (code), "
          "contact_id INTEGER REFERENCES contacts (id), "
          "last_generated_date DATE, "
          "is_active BOOLEAN DEFAULT 1, "
          "created_at DATETIME)",
          // The navigation badge counts the due items on every page.
          {"CREATE INDEX IF NOT EXISTS ix_transaction_templates_due ON transaction_templates (is_active, next_date)"}};
}

std::optional<TransactionTemplate> load_transaction_template(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_item(query);
}

std::vector<TransactionTemplate> load_active_transaction_templates(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          std::string(select_columns) + " WHERE is_active = 1 ORDER BY next_date, id");
  std::vector<TransactionTemplate> items;
  while (query.executeStep()) items.push_back(read_item(query));
  return items;
}

std::vector<TransactionTemplate> load_stopped_transaction_templates(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE is_active = 0 ORDER BY name, id");
  std::vector<TransactionTemplate> items;
  while (query.executeStep()) items.push_back(read_item(query));
  return items;
}

long long insert_transaction_template(db::UnitOfWork& unit, const TransactionTemplate& item) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO transaction_templates (name, description, template_type, frequency, "
                           "next_date, amount, is_gst_inclusive, debit_account, credit_account, contact_id, "
                           "last_generated_date, is_active, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, item.name);
  insert.bind(2, item.description);
  insert.bind(3, item.template_type);
  insert.bind(4, item.frequency);
  insert.bind(5, clock::format_iso(item.next_date));
  insert.bind(6, item.amount);
  insert.bind(7, item.is_gst_inclusive ? 1 : 0);
  insert.bind(8, item.debit_account);
  insert.bind(9, item.credit_account);
  if (item.contact_id) {
    insert.bind(10, static_cast<int64_t>(*item.contact_id));
  } else {
    insert.bind(10);
  }
  if (item.last_generated_date) {
    insert.bind(11, clock::format_iso(*item.last_generated_date));
  } else {
    insert.bind(11);
  }
  insert.bind(12, item.is_active ? 1 : 0);
  insert.bind(13, clock::utc_now_text());
  insert.exec();
  return unit.last_insert_id();
}

void save_transaction_template_state(db::UnitOfWork& unit, const TransactionTemplate& item) {
  SQLite::Statement update(unit.connection(),
                           "UPDATE transaction_templates SET next_date = ?, last_generated_date = ?, is_active = ? "
                           "WHERE id = ?");
  update.bind(1, clock::format_iso(item.next_date));
  if (item.last_generated_date) {
    update.bind(2, clock::format_iso(*item.last_generated_date));
  } else {
    update.bind(2);
  }
  update.bind(3, item.is_active ? 1 : 0);
  update.bind(4, static_cast<int64_t>(item.id));
  update.exec();
}

void delete_transaction_template(db::UnitOfWork& unit, long long id) {
  unit.execute("DELETE FROM transaction_templates WHERE id = ?", static_cast<int64_t>(id));
}

}  // namespace quorva::models
