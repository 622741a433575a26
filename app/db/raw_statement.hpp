#pragma once
// A prepared statement on SQLite's C interface, for the loops that read hundreds of thousands of
// rows: a SQLite::Column per cell costs a shared-pointer copy, which was most of the reading time
// of the chain check, the GST return and aged documents on large books. Everything else uses
// SQLiteCpp.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/unit_of_work.hpp"

namespace quorva::db {

class RawStatement {
 public:
  // Prepares `sql` on the unit's connection; throws SQLite::Exception when it cannot.
  RawStatement(UnitOfWork& unit, const std::string& sql) : RawStatement(unit.connection(), sql) {}
  RawStatement(SQLite::Database& database, const std::string& sql) : database_(database.getHandle()) {
    if (sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  ~RawStatement() { sqlite3_finalize(statement_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  void bind(int index, const std::string& value) {
    if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      fail();
    }
  }
  void bind(int index, long long value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail();
  }
  // Ready to run again with new values.
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  // True while there is a row; throws SQLite::Exception on an error.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) fail();
    return false;
  }

  // Columns of the current row. NULL reads as 0 or empty.
  long long integer(int index) { return sqlite3_column_int64(statement_, index); }
  double real(int index) { return sqlite3_column_double(statement_, index); }
  // Valid until the next step.
  std::string_view text_view(int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    if (!text) return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))};
  }
  // Copies a text column into `target`, reusing its storage.
  void text(int index, std::string& target) { target.assign(text_view(index)); }

 private:
  [[noreturn]] void fail() { throw SQLite::Exception(database_, sqlite3_errcode(database_)); }
  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace quorva::db
