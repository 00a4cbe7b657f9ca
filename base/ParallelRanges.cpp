#include "base/ParallelRanges.h"

#include <algorithm>
#include <thread>

#include "base/WorkerPool.h"

void forEachRange(std::size_t count, std::size_t perRange, const std::function<void(std::size_t, std::size_t)>& body) {
  perRange = std::max<std::size_t>(perRange, 1);
  const std::size_t ranges = (count + perRange - 1) / perRange;
  if (ranges <= 1) {
    body(0, count);
    return;
  }
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  WorkerPool pool(std::min(ranges, cores));
  pool.run(ranges, [&](std::size_t range) { body(range * perRange, std::min(count, (range + 1) * perRange)); });
}
