// Password guessing against the real server: a burst of tries at once, and a steady guesser,
// must neither get more tries checked than the throttle allows nor keep the owner out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "server_process.hpp"
#include "services/access/auth/auth.hpp"

namespace quorva::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string right_password = "owner-secret-1";

class SignInThrottleScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    db::ConnectionPool pool("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    db::UnitOfWork unit(pool);
    auth::set_password(unit, "owner", right_password);
    settings::set(unit, "require_login", "true");
  }

  Page sign_in(const std::string& password) {
    return Browser(server->port()).post("/login", {{"role", "owner"}, {"password", password}, {"next_url", "/"}});
  }

  TempDir temp;
  std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(SignInThrottleScreens, ABurstOfTriesIsCheckedOnlyUpToTheLimit) {
  // Thirteen wrong tries at once. Were all of them checked, the eighth to the thirteenth would
  // each double the wait, to a minute; five checked leave a wait of a second (the unit tests
  // count the admitted tries exactly; here a loaded machine may delay a try or two).
  std::vector<Page> answers(13);
  std::atomic<bool> go{false};
  std::vector<std::thread> tries;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    tries.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      answers[i] = sign_in("wrong-guess-" + std::to_string(i));
    });
  }
  go = true;
  for (std::thread& attempt : tries) attempt.join();
  const auto answered = Clock::now();

  // Checked or refused unchecked, every answer is the same refusal.
  for (const Page& answer : answers) {
    EXPECT_EQ(401, answer.status);
    EXPECT_NE(std::string::npos, answer.body.find("That password did not match. Try again."));
    EXPECT_EQ(answers.front().body, answer.body);
  }
  // The owner tries the right password five times a second until it is checked.
  Page owner;
  while (owner.status != 303 && Clock::now() - answered < 15s) {
    std::this_thread::sleep_for(200ms);
    owner = sign_in(right_password);
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - answered);
  EXPECT_EQ(303, owner.status) << "still refused " << waited.count() << " ms after the burst";
  EXPECT_EQ("/", owner.header("Location"));
  EXPECT_LT(waited, 5s) << "a wait that long means more than seven tries were checked";
}

TEST_F(SignInThrottleScreens, ASteadyGuesserDoesNotKeepTheOwnerOut) {
  // A wrong try every 0.9 s throughout; from its seventh try the owner tries the right password
  // every quarter of a second. Were the refused tries counted, every one would lengthen the wait
  // and the owner would stay out for as long as the guessing went on.
  std::atomic<bool> guessing{true};
  std::atomic<int> guesses{0};
  std::thread guesser([&] {
    auto next = Clock::now();
    while (guessing) {
      EXPECT_EQ(401, sign_in("wrong-guess").status);
      ++guesses;
      next += 900ms;
      std::this_thread::sleep_until(next);
    }
  });
  while (guesses < 7) std::this_thread::sleep_for(50ms);
  const auto began = Clock::now();
  bool signed_in = false;
  while (!signed_in && Clock::now() - began < 25s) {
    const Page owner = sign_in(right_password);
    signed_in = owner.status == 303;
    if (!signed_in) std::this_thread::sleep_for(250ms);
  }
  guessing = false;
  guesser.join();
  EXPECT_TRUE(signed_in) << "kept out for 25 s by " << guesses.load() << " wrong tries";
}

}  // namespace quorva::testing
