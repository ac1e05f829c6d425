#pragma once
// Runs a list of tasks, one after the other or up to maxInFlight at the same time, and counts
// the failures.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace dazuzed::cmd {

inline constexpr ptrdiff_t maxTasksInFlight = 50;

// fn(i) runs task i and returns true on success; returns the number of failed tasks.
// Sequentially in list order on the calling thread when sequential is set. Otherwise tasks are
// started in list order with at most maxInFlight of them running at any time: each of up to
// maxInFlight jobs holds one slot and takes the next task that has not been started whenever
// it is free, and the call returns when every job is done. (A thread per task would do the same,
// but creating and tearing down a thread costs more system time than minifying a small file.)
template <class Fn>
int32_t runTasks(size_t n, bool sequential, Fn&& fn, ptrdiff_t maxInFlight = maxTasksInFlight) {
  if (sequential || n <= 1) {
    int32_t fails = 0;
    for (size_t i = 0; i < n; i++)
      if (!fn(i)) fails++;
    return fails;
  }
  std::atomic<size_t> next = 0;
  std::atomic<int32_t> fails = 0;
  auto job = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
      if (!fn(i)) fails.fetch_add(1, std::memory_order_relaxed);
  };
  const size_t jobs = std::min(n, static_cast<size_t>(maxInFlight));
  std::vector<std::thread> threads;
  threads.reserve(jobs);
  for (size_t k = 0; k < jobs; k++) {
    try {
      threads.emplace_back(job);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones that exist take the remaining tasks
    }
  }
  if (threads.empty()) job();  // not even one: run them here
  for (std::thread& t : threads) t.join();
  return fails.load();
}

}  // namespace dazuzed::cmd
