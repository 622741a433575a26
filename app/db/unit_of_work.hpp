#pragma once
// A unit of work: pending changes over one pooled connection. Nothing is
// committed implicitly: a unit of work that is closed without `commit` is
// rolled back. A reading unit's transaction begins (deferred) with its first
// statement, so readers never wait. A unit that will write is marked a writer
// first (`begin_writing`, done by write_lock::Guard): its transactions begin
// with BEGIN IMMEDIATE, because a deferred transaction that has read and then
// asks for SQLite's write lock while another connection writes is refused at
// once ("database is locked"), whatever the busy timeout.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <memory>
#include <optional>

#include "db/connection_pool.hpp"

namespace quorva::db {

class UnitOfWork {
 public:
  explicit UnitOfWork(ConnectionPool& pool);
  ~UnitOfWork();
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;

  // The connection, inside this unit's transaction (begun on first use).
  SQLite::Database& connection();

  // Writes the pending changes. The unit stays usable; later changes need another commit.
  void commit();

  // Discards the pending changes.
  void rollback();

  // Rolls back what is pending and hands the connection back. Called by the destructor.
  void close();

  // Marks this unit a writer until the matching `end_writing` (calls nest). Takes SQLite's
  // write lock now, waiting up to the busy timeout: a transaction that has only read is ended
  // (nothing is pending) and begun again with BEGIN IMMEDIATE; one that already holds writes is
  // kept. While marked, every transaction this unit begins (after a commit or a rollback too)
  // begins with BEGIN IMMEDIATE. Throws SQLite's busy error when the lock never came.
  void begin_writing();

  // Ends one `begin_writing`. At the outermost, the unit reads again with deferred
  // transactions, and a transaction holding no changes is ended so that SQLite's write lock is
  // not kept; one holding uncommitted changes is left to its owner to commit or discard.
  void end_writing();

  // Runs one statement with bound values and returns the number of rows changed.
  template <typename... Values>
  int execute(const std::string& sql, const Values&... values) {
    SQLite::Statement statement(connection(), sql);
    bind_all(statement, 1, values...);
    return statement.exec();
  }

  // The rowid of the last insert on this connection.
  long long last_insert_id();

  ConnectionPool& pool() { return pool_; }

  // Whether this unit holds writes of its own that other connections cannot see yet: work
  // split across other connections would read the books without them. A writer's transaction
  // that has changed nothing yet holds none.
  bool has_pending_writes();

  template <typename... Values>
  static void bind_all(SQLite::Statement& statement, int index, const Values&... values) {
    (statement.bind(index++, values), ...);
  }

 private:
  // BEGIN IMMEDIATE while the unit is a writer, otherwise a deferred BEGIN.
  void begin_transaction();

  ConnectionPool& pool_;
  std::unique_ptr<SQLite::Database> connection_;
  bool in_transaction_ = false;
  int writer_depth_ = 0;
  // For a transaction begun IMMEDIATE: the connection's change count when it began.
  std::optional<long long> changes_at_begin_;
};

// Runs `work` in a unit of work of its own: commits when it returns normally,
// rolls back and lets the error go on when it throws; closes in both cases.
void with_unit_of_work(ConnectionPool& pool, const std::function<void(UnitOfWork&)>& work);

}  // namespace quorva::db
