// A fixed set of worker threads that share the items of one batch of work
// at a time: each worker takes the next item from a shared counter until the
// batch is done, so a slow item never holds back the others and no thread
// is started per item.
//
// Thread-safe for one caller at a time: run() is called from one thread and
// blocks until the batch is done. The body runs on the workers (and on the
// calling thread, which works along).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // Starts `threads` workers (the hardware's thread count when 0; at least
  // one thread works, the caller's own, when starting workers fails). Signal
  // masks are inherited from the calling thread.
  explicit WorkerPool(std::size_t threads = 0);
  // Waits for the workers to finish and joins them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many threads work on a batch, the caller's included.
  std::size_t size() const { return workers_.size() + 1; }

  // Runs body(i) for every i below count, each exactly once, on the workers
  // and the calling thread, and returns when all have returned. Before each
  // item stop() is asked (when given); once it answers true no further item
  // starts. The first exception a body throws is rethrown here after the
  // batch has ended; no further item starts after it.
  void run(std::size_t count, const std::function<void(std::size_t)>& body,
           const std::function<bool()>& stop = {});

 private:
  void work();
  // Takes and runs items of the current batch until none is left.
  void drain(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;  // workers wait here for a batch
  std::condition_variable idle_;  // run() waits here for the batch's end
  std::vector<std::thread> workers_;
  bool closing_ = false;
  // The batch under way.
  std::size_t generation_ = 0;
  const std::function<void(std::size_t)>* body_ = nullptr;
  const std::function<bool()>* stop_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;
  bool halted_ = false;
  std::exception_ptr failure_;
};
