// An exclusive advisory lock (flock) on a folder, held on an open descriptor
// of the folder itself while the object lives, so that two runs of the
// program never work on one folder at once. The lock goes when the object is
// destroyed or the process ends, however it ends.
//
// flock locks belong to the open descriptor: the same folder locked through
// two objects conflicts even within one process.
#pragma once

#include <filesystem>
#include <system_error>

class FolderLock {
 public:
  enum class Result {
    Locked,  // the lock is held
    InUse,   // another holder has it; nothing was changed
    Failed,  // the folder could not be opened or locked; error says why
  };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on folder without waiting, releasing any lock this object
  // held before. On Failed, error holds the reason. Never throws.
  Result lock(const std::filesystem::path& folder, std::error_code& error);
  // Releases the lock, if one is held.
  void unlock();
  bool isLocked() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};
