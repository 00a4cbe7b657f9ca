#include "base/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

FolderLock::~FolderLock() { unlock(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    unlock();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FolderLock::Result FolderLock::lock(const std::filesystem::path& folder, std::error_code& error) {
  unlock();
  error.clear();
  const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    error = std::error_code(errno, std::generic_category());
    return Result::Failed;
  }
  int result;
  do {
    result = ::flock(opened, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int reason = errno;
    ::close(opened);
    if (reason == EWOULDBLOCK) return Result::InUse;
    error = std::error_code(reason, std::generic_category());
    return Result::Failed;
  }
  descriptor_ = opened;
  return Result::Locked;
}

void FolderLock::unlock() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);  // closing the last descriptor releases the lock
  descriptor_ = -1;
}
