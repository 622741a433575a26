// The process's one re-entrant write lock.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/frame/write_lock/write_lock.hpp"

namespace quorva {
namespace {

TEST(WriteLock, IsReentrantAndKnowsWhoHoldsIt) {
  EXPECT_FALSE(write_lock::held_by_this_thread());
  {
    write_lock::Guard outer;
    write_lock::Guard inner;  // would deadlock if the lock were not re-entrant
    EXPECT_TRUE(write_lock::held_by_this_thread());
    bool seen_elsewhere = true;
    std::thread([&] { seen_elsewhere = write_lock::held_by_this_thread(); }).join();
    EXPECT_FALSE(seen_elsewhere);
  }
  EXPECT_FALSE(write_lock::held_by_this_thread());
}

TEST(WriteLock, KeepsReadCheckWriteSequencesFromInterleaving) {
  // A read, a pause and a write: without the lock, threads overwrite each other's increments.
  int balance = 0;
  auto deposit = write_lock::serialized([&balance](int amount) {
    const int seen = balance;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    balance = seen + amount;
    return balance;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&deposit] {
      for (int i = 0; i < 25; ++i) deposit(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(100, balance);
}

TEST(WriteLock, SerializedOperationReleasesTheLockWhenItThrows) {
  auto failing = write_lock::serialized([] { throw std::runtime_error("refused"); });
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_FALSE(write_lock::held_by_this_thread());
  bool taken = false;
  std::thread([&] {
    taken = write_lock::mutex().try_lock();
    if (taken) write_lock::mutex().unlock();
  }).join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace quorva
