#include "services/frame/write_lock/write_lock.hpp"

#include "db/unit_of_work.hpp"

namespace quorva::write_lock {
namespace {

// How many times the calling thread holds the lock (re-entrant holds count each time).
thread_local int holds_on_this_thread = 0;

}  // namespace

std::recursive_mutex& mutex() {
  static std::recursive_mutex lock;
  return lock;
}

bool held_by_this_thread() { return holds_on_this_thread > 0; }

Guard::Guard() {
  mutex().lock();
  ++holds_on_this_thread;
}

// Delegating: should begin_writing throw, the destructor runs and releases the lock.
Guard::Guard(db::UnitOfWork& unit) : Guard() {
  unit.begin_writing();
  unit_ = &unit;
}

Guard::~Guard() {
  if (unit_) unit_->end_writing();
  --holds_on_this_thread;
  mutex().unlock();
}

}  // namespace quorva::write_lock
