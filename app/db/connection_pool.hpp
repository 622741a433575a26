#pragma once
// A pool of SQLite connections to the one database of this set of books.
// A connection is handed to one thread at a time; every new connection gets
// the write-ahead log, enforced foreign keys and a 5-second busy timeout.

#include <SQLiteCpp/Database.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorva::db {

class PreparedStatements;  // db/prepared.hpp

class ConnectionPool {
 public:
  // `location` is "sqlite:///<path>" (or sqlite:///:memory:). Nothing is opened until first use.
  explicit ConnectionPool(std::string location, std::size_t keep_idle = 8);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A connection for the caller's sole use; give it back with `release`.
  std::unique_ptr<SQLite::Database> acquire();
  void release(std::unique_ptr<SQLite::Database> connection);

  // Closes every idle connection; connections in use close when released.
  void close_all();

  const std::string& location() const { return location_; }

  // The statements kept prepared on `connection`, one of this pool's connections (db/prepared.hpp).
  // They live as long as the connection and are finalized before it closes.
  PreparedStatements& prepared_statements(const SQLite::Database& connection);

 private:
  std::unique_ptr<SQLite::Database> open_connection() const;

  std::string location_;
  std::string open_path_;
  int open_flags_ = 0;
  bool plain_file_ = false;  // a database file named by its path (created owner-only)
  std::size_t keep_idle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SQLite::Database>> idle_;
  bool closed_ = false;
  std::unordered_map<const SQLite::Database*, std::unique_ptr<PreparedStatements>> prepared_;
};

}  // namespace quorva::db
