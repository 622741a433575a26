#include "db/prepared.hpp"

namespace quorva::db {

SQLite::Statement* PreparedStatements::take(SQLite::Database& connection, const std::string& sql) {
  Kept& kept = kept_[sql];
  if (kept.in_use) return nullptr;
  if (!kept.statement) kept.statement = std::make_unique<SQLite::Statement>(connection, sql);
  kept.in_use = true;
  return kept.statement.get();
}

void PreparedStatements::give_back(const std::string& sql) {
  auto found = kept_.find(sql);
  if (found != kept_.end()) found->second.in_use = false;
}

Prepared::Prepared(UnitOfWork& unit, std::string sql) : sql_(std::move(sql)) {
  SQLite::Database& connection = unit.connection();
  PreparedStatements& statements = unit.pool().prepared_statements(connection);
  statement_ = statements.take(connection, sql_);
  if (statement_) {
    owner_ = &statements;
  } else {
    own_ = std::make_unique<SQLite::Statement>(connection, sql_);
    statement_ = own_.get();
  }
}

Prepared::~Prepared() {
  if (!owner_) return;
  // A reset reports the statement's last error again; that error has already been thrown.
  statement_->tryReset();
  try {
    statement_->clearBindings();
  } catch (const SQLite::Exception&) {}
  owner_->give_back(sql_);
}

}  // namespace quorva::db
