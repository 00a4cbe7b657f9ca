#include "archive/ZipReaderPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

// The idle handles of all loads, the most recently returned first.
class ZipReaderPool {
 public:
  struct Idle {
    std::uint64_t load;
    fs::path path;
    ZipReader::FileIdentity identity;
    std::unique_ptr<ZipHandle> handle;
  };

  // The idle handle kept for that load and path, if any; removed from the pool.
  std::unique_ptr<Idle> take(std::uint64_t load, const fs::path& path) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (it->load != load || it->path != path) continue;
      auto found = std::make_unique<Idle>(std::move(*it));
      idle_.erase(it);
      return found;
    }
    return {};
  }

  void give(Idle idle) {
    std::list<Idle> closed;  // closed outside the lock
    {
      std::lock_guard lock(mutex_);
      idle_.push_front(std::move(idle));
      while (idle_.size() > capacity()) closed.splice(closed.begin(), idle_, std::prev(idle_.end()));
    }
  }

  void drop(std::uint64_t load) {
    std::list<Idle> closed;
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      const auto next = std::next(it);
      if (it->load == load) closed.splice(closed.begin(), idle_, it);
      it = next;
    }
  }

 private:
  static std::size_t capacity() {
    static const std::size_t limit = std::max<std::size_t>(8, 2 * std::thread::hardware_concurrency());
    return limit;
  }

  std::mutex mutex_;
  std::list<Idle> idle_;
};

namespace {

// Never destroyed: loads may end while the process ends.
ZipReaderPool& pool() {
  static ZipReaderPool* instance = new ZipReaderPool;
  return *instance;
}

}  // namespace

std::uint64_t newZipLoadId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

void dropZipReaders(std::uint64_t load) {
  try {
    pool().drop(load);
  } catch (...) {
    // Closing never fails in a way that matters here.
  }
}

bool ZipReader::identify(const fs::path& path, FileIdentity& identity) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.seconds = info.st_mtim.tv_sec;
  identity.nanoseconds = info.st_mtim.tv_nsec;
  return true;
}

ZipReader::ZipReader(std::uint64_t load, const fs::path& path) : load_(load), path_(path) {
  const bool known = identify(path_, identity_);
  if (auto idle = pool().take(load_, path_)) {
    if (known && idle->identity == identity_) {
      handle_ = std::move(idle->handle);
      return;
    }
  }
  handle_ = std::make_unique<ZipHandle>(path_, ZipHandle::Mode::ReadOnly);
  // A file replaced while it was opened is read once and not kept.
  FileIdentity after;
  keep_ = known && identify(path_, after) && after == identity_;
}

ZipReader::~ZipReader() {
  if (!keep_ || !handle_) return;
  try {
    pool().give(ZipReaderPool::Idle{load_, path_, identity_, std::move(handle_)});
  } catch (...) {
    // Not kept: the handle closes with this object.
  }
}
