#include "services/frame/write_lock/write_lock.hpp"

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

Guard::~Guard() {
  --holds_on_this_thread;
  mutex().unlock();
}

}  // namespace quorva::write_lock
