// The worker pool: every item exactly once, batch after batch on the same
// threads, a stop that ends a batch early, and a failure that reaches the
// caller after the batch.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/WorkerPool.h"

namespace {

TEST(WorkerPool, EveryItemRunsOnceInEveryBatch) {
  WorkerPool pool(4);
  EXPECT_EQ(pool.size(), 4u);
  for (const std::size_t count : {0u, 1u, 3u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    pool.run(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
  }
}

TEST(WorkerPool, ThreadsAreStartedOnceNotPerItem) {
  WorkerPool pool(3);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  for (int batch = 0; batch < 20; ++batch) {
    pool.run(50, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
  }
  EXPECT_LE(threads.size(), 3u);
}

// A slow item does not hold back the others: they are taken by the threads
// that are free.
TEST(WorkerPool, ASlowItemDoesNotHoldBackTheRest) {
  WorkerPool pool(2);
  std::atomic<bool> slowDone{false};
  std::atomic<int> doneWhileSlow{0};
  pool.run(21, [&](std::size_t i) {
    if (i == 0) {
      while (doneWhileSlow.load() < 20) std::this_thread::yield();
      slowDone = true;
    } else if (!slowDone) {
      doneWhileSlow.fetch_add(1);
    }
  });
  EXPECT_EQ(doneWhileSlow.load(), 20);
}

TEST(WorkerPool, AStopEndsTheBatchEarly) {
  WorkerPool pool(4);
  std::atomic<int> ran{0};
  std::atomic<bool> stopping{false};
  pool.run(
      100000,
      [&](std::size_t) {
        if (ran.fetch_add(1) == 10) stopping = true;
      },
      [&] { return stopping.load(); });
  EXPECT_LT(ran.load(), 1000);
  // The pool serves the next batch in full.
  std::atomic<int> next{0};
  pool.run(100, [&](std::size_t) { next.fetch_add(1); });
  EXPECT_EQ(next.load(), 100);
}

TEST(WorkerPool, AFailureReachesTheCallerAfterTheBatch) {
  WorkerPool pool(4);
  std::atomic<int> running{0};
  EXPECT_THROW(pool.run(1000,
                        [&](std::size_t i) {
                          running.fetch_add(1);
                          if (i == 5) throw std::runtime_error("item 5");
                          running.fetch_sub(1);
                        }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 1) << "every other item had ended";
}

}  // namespace
