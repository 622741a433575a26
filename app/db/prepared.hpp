#pragma once
// Statements kept prepared on a pooled connection for as long as the connection lives.
//
// Preparing an insert into a table with triggers compiles every trigger into the statement,
// which cost more than the insert itself on the posting path. A statement named by the same
// SQL text is prepared once per connection and reused by every unit of work that later holds
// that connection. Reused statements follow schema changes by themselves (SQLite prepares them
// again when the schema they were built on has changed).
//
// Use through `db::Prepared`, which hands the statement out for one use and resets it after.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "db/unit_of_work.hpp"

namespace quorva::db {

// The prepared statements of one connection. Used by one thread at a time, as the connection is;
// owned by the pool and finalized before the connection closes.
class PreparedStatements {
 public:
  // The statement for `sql`, prepared on first use; nullptr while it is already handed out.
  SQLite::Statement* take(SQLite::Database& connection, const std::string& sql);
  // Gives back a statement from `take`.
  void give_back(const std::string& sql);

 private:
  struct Kept {
    std::unique_ptr<SQLite::Statement> statement;
    bool in_use = false;
  };
  std::unordered_map<std::string, Kept> kept_;
};

// One use of a kept statement on the unit's connection: bind, step or exec, read its columns;
// it is reset and its values cleared when this goes out of scope. When the same SQL is already
// in use further up the stack, this prepares a statement of its own instead.
class Prepared {
 public:
  Prepared(UnitOfWork& unit, std::string sql);
  ~Prepared();
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  SQLite::Statement& operator*() { return *statement_; }
  SQLite::Statement* operator->() { return statement_; }

 private:
  std::string sql_;
  PreparedStatements* owner_ = nullptr;  // null when the statement is this object's own
  std::unique_ptr<SQLite::Statement> own_;
  SQLite::Statement* statement_ = nullptr;
};

}  // namespace quorva::db
