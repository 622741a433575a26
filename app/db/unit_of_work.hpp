#pragma once
// A unit of work: pending changes over one pooled connection. Nothing is
// committed implicitly: a unit of work that is closed without `commit` is
// rolled back. The transaction begins with the first statement, so a route
// that takes the write lock first begins its transaction inside the lock.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <memory>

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
  // split across other connections would read the books without them.
  bool has_pending_writes();

  template <typename... Values>
  static void bind_all(SQLite::Statement& statement, int index, const Values&... values) {
    (statement.bind(index++, values), ...);
  }

 private:
  ConnectionPool& pool_;
  std::unique_ptr<SQLite::Database> connection_;
  bool in_transaction_ = false;
};

// Runs `work` in a unit of work of its own: commits when it returns normally,
// rolls back and lets the error go on when it throws; closes in both cases.
void with_unit_of_work(ConnectionPool& pool, const std::function<void(UnitOfWork&)>& work);

}  // namespace quorva::db
