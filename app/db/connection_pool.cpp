#include "db/connection_pool.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

#include "core/paths.hpp"
#include "db/prepared.hpp"

namespace quorva::db {

namespace {
// SQLite's memory statistics take one process-wide mutex on every allocation,
// which serialises all request threads; nothing here reads those statistics.
void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}
}  // namespace

ConnectionPool::ConnectionPool(std::string location, std::size_t keep_idle)
    : location_(std::move(location)), keep_idle_(keep_idle) {
  configure_sqlite_once();
  static constexpr std::string_view scheme = "sqlite:///";
  if (location_.rfind(scheme, 0) != 0) {
    throw std::invalid_argument("Only SQLite database locations are supported: " + location_);
  }
  std::string rest = location_.substr(scheme.size());
  open_flags_ = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;
  if (rest == ":memory:") {
    // Every connection must see the same in-memory database.
    open_path_ = "file:quorva-memory?mode=memory&cache=shared";
    open_flags_ |= SQLite::OPEN_URI;
  } else if (rest.rfind("file:", 0) == 0) {
    open_path_ = rest;
    open_flags_ |= SQLite::OPEN_URI;
  } else {
    open_path_ = rest;
    plain_file_ = true;
  }
}

ConnectionPool::~ConnectionPool() { close_all(); }

std::unique_ptr<SQLite::Database> ConnectionPool::open_connection() const {
  // The books are created readable by their owner only (SQLite would create them 0644, and its
  // -wal and -shm files follow the database file's permissions). An existing file is left as it is.
  if (plain_file_) {
    const int descriptor = ::open(open_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) ::close(descriptor);
  }
  auto connection = std::make_unique<SQLite::Database>(open_path_, open_flags_);
  // The busy timeout first: a new connection's first read may meet another connection's brief
  // lock (one closing, or recovering the log), and without it that read fails at once.
  connection->exec("PRAGMA busy_timeout=5000");
  connection->exec("PRAGMA journal_mode=WAL");
  connection->exec("PRAGMA foreign_keys=ON");
  return connection;
}

std::unique_ptr<SQLite::Database> ConnectionPool::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  return open_connection();
}

void ConnectionPool::release(std::unique_ptr<SQLite::Database> connection) {
  if (!connection) return;
  std::unique_ptr<PreparedStatements> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!closed_ && idle_.size() < keep_idle_) {
      idle_.push_back(std::move(connection));
      return;
    }
    if (auto found = prepared_.find(connection.get()); found != prepared_.end()) {
      dropped = std::move(found->second);
      prepared_.erase(found);
    }
  }
  dropped.reset();     // its statements are finalized first,
  connection.reset();  // then the connection closes
}

PreparedStatements& ConnectionPool::prepared_statements(const SQLite::Database& connection) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<PreparedStatements>& statements = prepared_[&connection];
  if (!statements) statements = std::make_unique<PreparedStatements>();
  return *statements;
}

void ConnectionPool::close_all() {
  std::vector<std::unique_ptr<SQLite::Database>> closing;
  std::vector<std::unique_ptr<PreparedStatements>> dropped;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
    for (const auto& connection : closing) {
      if (auto found = prepared_.find(connection.get()); found != prepared_.end()) {
        dropped.push_back(std::move(found->second));
        prepared_.erase(found);
      }
    }
  }
  dropped.clear();  // statements before their connections
  closing.clear();
}

}  // namespace quorva::db
