#pragma once
// The one in-process write lock. Every route that changes money holds it from before its first
// read of anything it checks until after its last commit, so two tabs or a double click cannot
// interleave a read-check-write (two postings would otherwise link to the same predecessor).
// It is re-entrant: code that already holds it may take it again. Reads and backups never take it.
// Every write to the books goes through it, money or not: a writer that skipped it would take
// SQLite's write lock from under a long import and fail it (or fail itself after the busy
// timeout). Given the unit of work, the guard also makes that unit a writer (BEGIN IMMEDIATE), in
// this order: the in-process lock first, then SQLite's, so writers queue here, never in SQLite.
//
//   write_lock::Guard guard(context.unit());   // first, before anything it checks is read
//   ledger::post_entry(context.unit(), ...);    // commits inside the lock

#include <mutex>
#include <type_traits>
#include <utility>

namespace quorva::db {
class UnitOfWork;
}

namespace quorva::write_lock {

// The process's write lock.
std::recursive_mutex& mutex();

// True when the calling thread holds the write lock.
bool held_by_this_thread();

// Holds the write lock for the guard's lifetime (waits for it on construction). Given a unit of
// work, also marks it a writer for the same lifetime (db::UnitOfWork::begin_writing, after the
// lock is held; end_writing before it is released); the unit must outlive the guard. A unit
// whose writer transaction could not begin (SQLite's busy error) leaves the lock released.
class [[nodiscard]] Guard {
 public:
  Guard();
  explicit Guard(db::UnitOfWork& unit);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  db::UnitOfWork* unit_ = nullptr;
};

// The same operation, running while it holds the write lock; the lock is released when the
// operation returns or throws.
template <class Operation>
auto serialized(Operation operation) {
  return [operation = std::move(operation)](auto&&... arguments) mutable -> decltype(auto) {
    Guard guard;
    return operation(std::forward<decltype(arguments)>(arguments)...);
  };
}

}  // namespace quorva::write_lock
