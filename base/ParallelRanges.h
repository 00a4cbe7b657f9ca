// Work over a count of items split into consecutive ranges, spread over
// the cores: the ranges run on a WorkerPool made for the call, or on the
// calling thread alone when there is only one range.
#pragma once

#include <cstddef>
#include <functional>

// Runs body(begin, end) once for each range of at most `perRange` items
// that together cover [0, count), in no particular order and possibly at
// the same time, and returns when all have returned. A count that fits one
// range runs on the calling thread without starting any thread. The first
// exception a range throws reaches the caller after the ranges that were
// running have ended; no range starts after it.
void forEachRange(std::size_t count, std::size_t perRange, const std::function<void(std::size_t, std::size_t)>& body);
