#include "cmd/dazuzed/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dazuzed::cmd {
namespace {

TEST(Runner, NeverMoreThan50InFlight) {
  std::atomic<int> inFlight = 0, most = 0;
  std::vector<std::atomic<int>> runs(300);
  int32_t fails = runTasks(runs.size(), false, [&](size_t i) {
    int now = ++inFlight;
    for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    runs[i]++;
    --inFlight;
    return i % 7 != 0;
  });
  EXPECT_EQ(fails, 43);  // 0, 7, ..., 294
  EXPECT_LE(most.load(), 50);
  EXPECT_GT(most.load(), 1);  // it did run concurrently
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// The 51st task starts only once one of the first 50 has finished.
TEST(Runner, FiftyFirstWaitsForASlot) {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false, lastStarted = false;
  std::thread runner([&] {
    runTasks(51, false, [&](size_t i) {
      std::unique_lock lock(mu);
      if (i == 50) {
        lastStarted = true;
        cv.notify_all();
        return true;
      }
      started++;
      cv.notify_all();
      // Task 0 waits to be released; the others wait until the last one has run.
      cv.wait(lock, [&] { return i == 0 ? released : lastStarted; });
      return true;
    });
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 50; }));
    // All 50 slots are taken: the last task must not start, however long we wait.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return lastStarted; }));
    released = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return lastStarted; }));
  }
  runner.join();
}

TEST(Runner, SequentialInOrderOnTheCallingThread) {
  std::vector<size_t> order;
  auto self = std::this_thread::get_id();
  bool sameThread = true;
  int32_t fails = runTasks(5, true, [&](size_t i) {
    order.push_back(i);
    sameThread = sameThread && std::this_thread::get_id() == self;
    return i != 3;
  });
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(sameThread);
}

}  // namespace
}  // namespace dazuzed::cmd
