#include "models/sales/form_tokens.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/clock.hpp"

namespace quorva::models {

db::TableDefinition document_form_tokens_table() {
  return {"document_form_tokens",
          "CREATE TABLE IF NOT EXISTS document_form_tokens ("
          "token VARCHAR(64) NOT NULL PRIMARY KEY, "
          "invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE, "
          "created_at DATETIME NOT NULL)",
          {"CREATE INDEX IF NOT EXISTS ix_document_form_tokens_invoice ON document_form_tokens (invoice_id)"}};
}

std::optional<long long> document_saved_by_token(db::UnitOfWork& unit, std::string_view token) {
  SQLite::Statement query(unit.connection(), "SELECT invoice_id FROM document_form_tokens WHERE token = ?");
  query.bind(1, std::string(token));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getInt64();
}

void record_form_token(db::UnitOfWork& unit, std::string_view token, long long invoice_id) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO document_form_tokens (token, invoice_id, created_at) VALUES (?, ?, ?)");
  insert.bind(1, std::string(token));
  insert.bind(2, static_cast<int64_t>(invoice_id));
  insert.bind(3, clock::utc_now_text());
  insert.exec();
}

}  // namespace quorva::models
