#pragma once
// Slows down password guessing: after 5 failed sign-ins for a role within a
// minute, further tries for that role are refused without checking the
// password, for a delay that doubles with each further failure up to a minute.
// Only checked tries count: a try refused unchecked neither lengthens the wait
// nor starts a new one, so no wait lasts longer than a minute however often
// somebody keeps trying.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace quorva::auth {

class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Decides whether a try for `role` may have its password checked, and records it in the same
  // step: an admitted try counts as a failure at once (so that tries arriving together cannot all
  // be admitted before any of them has failed) until `record_success` forgets it. False while the
  // role waits out a delay; such a try is not recorded at all.
  bool admit(const std::string& role, Clock::time_point now = Clock::now());

  // An admitted try was right: forgets the role's failures, that try's own included.
  void record_success(const std::string& role);

  // The one throttle of this process.
  static SignInThrottle& shared();

 private:
  struct State {
    std::deque<Clock::time_point> failures;  // checked tries within the last minute
    Clock::time_point blocked_until{};
  };
  std::mutex mutex_;
  std::map<std::string, State> states_;
};

}  // namespace quorva::auth
