#pragma once
// Slows down password guessing: after 5 failed sign-ins for a role within a
// minute, further tries for that role are refused without checking the
// password, for a delay that doubles with each further failure up to a minute.
// Nobody is ever locked out for longer than that.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace quorva::auth {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // True while tries for the role must be refused unchecked.
  bool is_blocked(const std::string& role, Clock::time_point now = Clock::now());
  void record_failure(const std::string& role, Clock::time_point now = Clock::now());
  void record_success(const std::string& role);

  // The one throttle of this process.
  static SignInThrottle& shared();

 private:
  struct State {
    std::deque<Clock::time_point> failures;
    Clock::time_point blocked_until{};
  };
  std::mutex mutex_;
  std::map<std::string, State> states_;
};

}  // namespace quorva::auth
