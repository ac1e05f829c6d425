#pragma once
// Runs a list of tasks, one after the other or up to maxInFlight at the same time, and counts
// the failures.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

namespace dazuzed::cmd {

inline constexpr ptrdiff_t maxTasksInFlight = 50;

// fn(i) runs task i and returns true on success. Sequentially (in list order) when sequential
// is set; otherwise each task is started as its own job once one of the semaphore's slots is
// free, and the call returns when every job has given its slot back. Returns the number of
// failed tasks.
template <class Fn>
int32_t runTasks(size_t n, bool sequential, Fn&& fn) {
  if (sequential) {
    int32_t fails = 0;
    for (size_t i = 0; i < n; i++)
      if (!fn(i)) fails++;
    return fails;
  }
  // Jobs are detached, and a job may still be inside release() when the runner wakes up and
  // returns, so the semaphore lives as long as its last user.
  struct shared {
    std::counting_semaphore<maxTasksInFlight> slots{maxTasksInFlight};
    std::atomic<int32_t> fails = 0;
  };
  auto st = std::make_shared<shared>();
  for (size_t i = 0; i < n; i++) {
    st->slots.acquire();
    auto job = [&fn, st, i] {
      if (!fn(i)) st->fails.fetch_add(1, std::memory_order_relaxed);
      // Last action: once every slot is back the runner returns and fn is gone.
      st->slots.release();
    };
    try {
      std::thread(job).detach();
    } catch (const std::system_error&) {
      job();  // no thread to be had right now: run it here, still counted and released
    }
  }
  for (ptrdiff_t k = 0; k < maxTasksInFlight; k++) st->slots.acquire();
  return st->fails.load();
}

}  // namespace dazuzed::cmd
