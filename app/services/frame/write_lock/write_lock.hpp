#pragma once
// The one in-process write lock. Every route that changes money holds it from before its first
// read of anything it checks until after its last commit, so two tabs or a double click cannot
// interleave a read-check-write (two postings would otherwise link to the same predecessor).
// It is re-entrant: code that already holds it may take it again. Reads and backups never take it.
//
//   write_lock::Guard guard;          // first, before the unit of work is used
//   db::UnitOfWork& unit = context.unit();
//   ledger::post_entry(unit, ...);    // commits inside the lock

#include <mutex>
#include <type_traits>
#include <utility>

namespace quorva::write_lock {

// The process's write lock.
std::recursive_mutex& mutex();

// True when the calling thread holds the write lock.
bool held_by_this_thread();

// Holds the write lock for the guard's lifetime (waits for it on construction).
class [[nodiscard]] Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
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
