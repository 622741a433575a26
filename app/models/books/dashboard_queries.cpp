#include "models/books/dashboard_queries.hpp"

#include <SQLiteCpp/Statement.h>

namespace quorva::models {

bool has_active_contact(db::UnitOfWork& unit) {
  SQLite::Statement statement(unit.connection(),
                              "SELECT EXISTS (SELECT 1 FROM contacts WHERE COALESCE(is_active, 1) <> 0)");
  return statement.executeStep() && statement.getColumn(0).getInt() != 0;
}

bool has_entry_in_record(db::UnitOfWork& unit) {
  SQLite::Statement statement(unit.connection(),
                              "SELECT EXISTS (SELECT 1 FROM journal_entries WHERE status IS NOT 'DRAFT')");
  return statement.executeStep() && statement.getColumn(0).getInt() != 0;
}

std::vector<RecentDocumentId> recent_document_ids(db::UnitOfWork& unit, int limit) {
  SQLite::Statement statement(unit.connection(),
                              "SELECT i.id, COALESCE(c.name, '') FROM invoices i LEFT JOIN contacts c ON c.id = "
                              "i.contact_id ORDER BY i.id DESC LIMIT ?");
  statement.bind(1, limit);
  std::vector<RecentDocumentId> rows;
  while (statement.executeStep())
    rows.push_back({statement.getColumn(0).getInt64(), statement.getColumn(1).getString()});
  return rows;
}

}  // namespace quorva::models
