#include "db/unit_of_work.hpp"

#include <sqlite3.h>

namespace quorva::db {

UnitOfWork::UnitOfWork(ConnectionPool& pool) : pool_(pool) {}

UnitOfWork::~UnitOfWork() { close(); }

SQLite::Database& UnitOfWork::connection() {
  if (!connection_) connection_ = pool_.acquire();
  if (!in_transaction_) {
    connection_->exec("BEGIN");
    in_transaction_ = true;
  }
  return *connection_;
}

void UnitOfWork::commit() {
  if (!connection_ || !in_transaction_) return;
  connection_->exec("COMMIT");
  in_transaction_ = false;
}

void UnitOfWork::rollback() {
  if (!connection_ || !in_transaction_) return;
  in_transaction_ = false;
  try {
    connection_->exec("ROLLBACK");
  } catch (const SQLite::Exception&) {
    // SQLite may already have rolled back after an error; nothing is pending either way.
  }
}

void UnitOfWork::close() {
  if (!connection_) return;
  rollback();
  pool_.release(std::move(connection_));
}

long long UnitOfWork::last_insert_id() { return connection().getLastInsertRowid(); }

bool UnitOfWork::has_pending_writes() {
  if (!connection_) return false;
  return sqlite3_txn_state(connection_->getHandle(), nullptr) == SQLITE_TXN_WRITE;
}

void with_unit_of_work(ConnectionPool& pool, const std::function<void(UnitOfWork&)>& work) {
  UnitOfWork unit(pool);
  work(unit);  // an exception leaves through the destructor, which rolls back
  unit.commit();
}

}  // namespace quorva::db
