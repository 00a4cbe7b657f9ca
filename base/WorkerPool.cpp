#include "base/WorkerPool.h"

#include <system_error>
#include <utility>

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  try {
    for (std::size_t i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for still do the work.
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& body,
                     const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  body_ = &body;
  stop_ = stop ? &stop : nullptr;
  count_ = count;
  next_ = 0;
  halted_ = false;
  failure_ = nullptr;
  ++generation_;
  wake_.notify_all();
  drain(lock);
  idle_.wait(lock, [this] { return busy_ == 0; });
  body_ = nullptr;
  stop_ = nullptr;
  count_ = 0;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  // Batches count from 0, before any worker exists: a worker that starts
  // late still sees the batch that began meanwhile.
  std::size_t seen = 0;
  while (true) {
    wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
    if (closing_) return;
    seen = generation_;
    drain(lock);
  }
}

void WorkerPool::drain(std::unique_lock<std::mutex>& lock) {
  while (body_ != nullptr && !halted_ && next_ < count_) {
    const std::size_t item = next_++;
    ++busy_;
    const auto* body = body_;
    const auto* stop = stop_;
    lock.unlock();
    std::exception_ptr failure;
    bool stopped = false;
    try {
      stopped = stop != nullptr && (*stop)();
      if (!stopped) (*body)(item);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (stopped) halted_ = true;
    if (failure) {
      halted_ = true;
      if (!failure_) failure_ = failure;
    }
    if (--busy_ == 0 && (halted_ || next_ >= count_)) idle_.notify_all();
  }
}
