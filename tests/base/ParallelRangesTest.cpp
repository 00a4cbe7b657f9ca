// Ranges of work spread over the cores: every item in exactly one range, a
// single range on the caller's own thread, and a failure that reaches the
// caller.
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ParallelRanges.h"

namespace {

TEST(ParallelRanges, EveryItemInExactlyOneRangeOfAtMostTheSize) {
  const struct {
    std::size_t count, perRange;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 7}, {1000, 1}, {3, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<bool> tooLong{false};
    forEachRange(c.count, c.perRange, [&](std::size_t begin, std::size_t end) {
      if (end - begin > std::max<std::size_t>(c.perRange, 1)) tooLong = true;
      for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    });
    EXPECT_FALSE(tooLong) << c.count << "/" << c.perRange;
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i].load(), 1) << c.count << "/" << c.perRange << " " << i;
  }
}

TEST(ParallelRanges, OneRangeRunsOnTheCallersThread) {
  std::thread::id ran;
  forEachRange(10, 10, [&](std::size_t, std::size_t) { ran = std::this_thread::get_id(); });
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(ParallelRanges, AFailureReachesTheCallerAfterTheOthersEnd) {
  std::atomic<int> running{0};
  std::atomic<int> stillRunning{0};
  try {
    forEachRange(64, 1, [&](std::size_t begin, std::size_t) {
      ++running;
      if (begin == 5) throw std::runtime_error("range 5");
      --running;
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "range 5");
    stillRunning = running.load();
  }
  // Only the failed range is still counted: every other one had ended.
  EXPECT_EQ(stillRunning.load(), 1);
}

}  // namespace
