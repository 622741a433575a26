// The sign-in throttle on a clock of the test's own: the delays it sets, a steady guesser who
// must never keep the right password out past a minute, and tries arriving together.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "services/access/auth/sign_in_throttle.hpp"

namespace quorva::auth {
namespace {

using Clock = SignInThrottle::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;

const Clock::time_point start{};

TEST(SignInThrottle, WaitsDoubleFromTheFifthFailureAndNeverPassAMinute) {
  SignInThrottle throttle;
  Clock::time_point now = start;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(throttle.admit("owner", now));
    now += milliseconds(100);
  }
  // Each further failure is tried the moment the last wait ends; the waits run 1, 2, 4 ... s.
  const std::vector<int> waits = {1, 2, 4, 8, 16, 32};
  for (int wait : waits) {
    ASSERT_TRUE(throttle.admit("owner", now));
    EXPECT_FALSE(throttle.admit("owner", now + seconds(wait) - milliseconds(1))) << "wait of " << wait << " s";
    EXPECT_TRUE(throttle.admit("manager", now)) << "another role is not held up";
    throttle.record_success("manager");
    now += seconds(wait);
  }
  // The first six failures have left the minute: five remain with this one, so the wait is 1 s again.
  ASSERT_TRUE(throttle.admit("owner", now));
  EXPECT_FALSE(throttle.admit("owner", now + milliseconds(999)));
  EXPECT_TRUE(throttle.admit("owner", now + seconds(1)));

  // A success forgets everything: four more failures after it set no wait.
  throttle.record_success("owner");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(throttle.admit("owner", now + milliseconds(10 * i)));
}

TEST(SignInThrottle, SteadyWrongTriesNeverKeepTheRightPasswordOutPastAMinute) {
  // Somebody sends a wrong password every 0.9 s for half an hour. No try is refused a minute or
  // more after the last checked one (refused tries never lengthen a wait), and still only a
  // tenth of the guesses are checked.
  const milliseconds guess_every(900);
  {
    SignInThrottle throttle;
    Clock::time_point last_checked = start;
    int guesses = 0;
    int checked = 0;
    for (Clock::time_point now = start; now < start + seconds(1800); now += guess_every, ++guesses) {
      if (throttle.admit("owner", now)) {
        last_checked = now;
        ++checked;
      } else {
        ASSERT_LT(now - last_checked, seconds(60)) << "refused " << (now - start) / milliseconds(1) << " ms in";
      }
    }
    EXPECT_LE(checked, guesses / 10);
  }
  // From several moments in, the owner tries the right password, again each time the page
  // answers (every quarter second), until it is checked: it always is within the minute.
  for (const milliseconds owner_from : {30'000ms, 95'000ms, 301'000ms, 600'450ms, 1'200'000ms}) {
    SignInThrottle throttle;
    Clock::time_point next_guess = start;
    Clock::time_point next_owner = start + owner_from;
    const Clock::time_point owner_began = next_owner;
    std::optional<Clock::time_point> owner_in;
    while (!owner_in && next_guess < start + seconds(1800)) {
      if (next_guess <= next_owner) {
        throttle.admit("owner", next_guess);  // checked or not, the password is wrong
        next_guess += guess_every;
      } else {
        if (throttle.admit("owner", next_owner)) {
          owner_in = next_owner;
          throttle.record_success("owner");
        }
        next_owner += milliseconds(250);
      }
    }
    ASSERT_TRUE(owner_in) << "the owner never got in, from " << owner_from.count() << " ms";
    EXPECT_LE(*owner_in - owner_began, seconds(60)) << "from " << owner_from.count() << " ms";
  }
}

TEST(SignInThrottle, TriesArrivingTogetherAreCheckedOnlyUpToTheLimit) {
  SignInThrottle throttle;
  const Clock::time_point now = Clock::now();
  std::atomic<int> admitted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> tries;
  for (int i = 0; i < 13; ++i) {
    tries.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (throttle.admit("owner", now)) ++admitted;
    });
  }
  go = true;
  for (std::thread& attempt : tries) attempt.join();
  EXPECT_EQ(5, admitted.load());
  // Only the five checked count: the wait they set is the first, one second.
  EXPECT_FALSE(throttle.admit("owner", now + milliseconds(999)));
  EXPECT_TRUE(throttle.admit("owner", now + seconds(1)));
}

}  // namespace
}  // namespace quorva::auth
