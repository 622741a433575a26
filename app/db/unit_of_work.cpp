#include "db/unit_of_work.hpp"

#include <sqlite3.h>

namespace quorva::db {

namespace {
// Whether a statement on the connection is part-way through its rows: ending the transaction
// under it would cut the read short, so such a transaction is left as it is.
bool statements_in_progress(sqlite3* connection) {
  for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement;
       statement = sqlite3_next_stmt(connection, statement)) {
    if (sqlite3_stmt_busy(statement)) return true;
  }
  return false;
}
}  // namespace

UnitOfWork::UnitOfWork(ConnectionPool& pool) : pool_(pool) {}

UnitOfWork::~UnitOfWork() { close(); }

SQLite::Database& UnitOfWork::connection() {
  if (!connection_) connection_ = pool_.acquire();
  if (!in_transaction_) begin_transaction();
  return *connection_;
}

void UnitOfWork::begin_transaction() {
  if (writer_depth_ > 0) {
    connection_->exec("BEGIN IMMEDIATE");  // waits up to the busy timeout for another writer
    changes_at_begin_ = sqlite3_total_changes64(connection_->getHandle());
  } else {
    connection_->exec("BEGIN");
    changes_at_begin_.reset();
  }
  in_transaction_ = true;
}

void UnitOfWork::begin_writing() {
  ++writer_depth_;
  try {
    if (!connection_) connection_ = pool_.acquire();
    sqlite3* handle = connection_->getHandle();
    if (in_transaction_) {
      // Already writing; or a read is under way, and its first write upgrades it as before.
      if (sqlite3_txn_state(handle, nullptr) == SQLITE_TXN_WRITE || statements_in_progress(handle)) return;
      rollback();  // it has only read: nothing is pending, and a read snapshot is not upgraded
    }
    begin_transaction();
  } catch (...) {
    --writer_depth_;
    throw;
  }
}

void UnitOfWork::end_writing() {
  if (writer_depth_ == 0) return;
  if (--writer_depth_ > 0) return;
  if (connection_ && in_transaction_ && !has_pending_writes() && !statements_in_progress(connection_->getHandle())) {
    rollback();
  }
}

void UnitOfWork::commit() {
  if (!connection_ || !in_transaction_) return;
  connection_->exec("COMMIT");
  in_transaction_ = false;
  changes_at_begin_.reset();
}

void UnitOfWork::rollback() {
  if (!connection_ || !in_transaction_) return;
  in_transaction_ = false;
  changes_at_begin_.reset();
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
  if (sqlite3_txn_state(connection_->getHandle(), nullptr) != SQLITE_TXN_WRITE) return false;
  // BEGIN IMMEDIATE opens a write transaction before anything is written.
  return !changes_at_begin_ || sqlite3_total_changes64(connection_->getHandle()) != *changes_at_begin_;
}

void with_unit_of_work(ConnectionPool& pool, const std::function<void(UnitOfWork&)>& work) {
  UnitOfWork unit(pool);
  work(unit);  // an exception leaves through the destructor, which rolls back
  unit.commit();
}

}  // namespace quorva::db
