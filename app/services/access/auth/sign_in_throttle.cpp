#include "services/access/auth/sign_in_throttle.hpp"

#include <algorithm>

namespace quorva::auth {

namespace {
constexpr auto window = std::chrono::seconds(60);
constexpr std::size_t allowed_failures = 5;
constexpr auto longest_delay = std::chrono::seconds(60);
}  // namespace

bool SignInThrottle::admit(const std::string& role, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  State& state = states_[role];
  if (now < state.blocked_until) return false;
  state.failures.push_back(now);
  while (!state.failures.empty() && now - state.failures.front() > window) state.failures.pop_front();
  if (state.failures.size() >= allowed_failures) {
    // 1 s after the fifth failure, then 2, 4, 8 ... seconds, never more than a minute.
    std::size_t excess = std::min<std::size_t>(state.failures.size() - allowed_failures, 6);
    state.blocked_until = now + std::min<Clock::duration>(std::chrono::seconds(1LL << excess), longest_delay);
  }
  return true;
}

void SignInThrottle::record_success(const std::string& role) {
  std::lock_guard lock(mutex_);
  states_.erase(role);
}

SignInThrottle& SignInThrottle::shared() {
  static SignInThrottle throttle;
  return throttle;
}

}  // namespace quorva::auth
