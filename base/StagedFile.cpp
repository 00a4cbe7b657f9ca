#include "base/StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Longest part of the target's name kept in the temporary name, so that
// prefix, target name and a library's own suffix stay within a file name.
constexpr std::size_t kKeptNameLength = 200;

std::mutex registryMutex;
// Set by a stop: the process is about to end, and no new file is begun.
std::atomic<bool> stopping{false};
std::set<fs::path>& registry() {
  static std::set<fs::path> paths;
  return paths;
}

void record(const fs::path& path) {
  std::lock_guard lock(registryMutex);
  registry().insert(path);
}

void forget(const fs::path& path) {
  std::lock_guard lock(registryMutex);
  registry().erase(path);
}

// Removes path and every file beside it whose name begins with path's name.
void removeWithCompanions(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  const std::string name = path.filename().string();
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other.size() > name.size() && other.compare(0, name.size(), name) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

std::string randomSuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 generator{std::random_device{}() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull)};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b, int error) {
  throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}


}  // namespace

bool isTemporaryName(const std::string& fileName) {
  return fileName.rfind(kTemporaryPrefix, 0) == 0;
}

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
  if (stopping.load()) {
    throw fs::filesystem_error("stopping", target_, std::make_error_code(std::errc::operation_canceled));
  }
  std::string name = target_.filename().string();
  if (name.size() > kKeptNameLength) name.resize(kKeptNameLength);
  path_ = target_.parent_path() / (std::string(kTemporaryPrefix) + randomSuffix() + "-" + name);
  record(path_);
}

StagedFile::~StagedFile() {
  if (!committed_) removeWithCompanions(path_);
  forget(path_);
}

void syncFile(const fs::path& file, StagedFile::Durability durability) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("sync", file, {}, errno);
  if (!syncDescriptor(fd, durability)) {
    const int error = errno;
    ::close(fd);
    fail("sync", file, {}, error);
  }
  ::close(fd);
}

bool syncDescriptor(int fd, StagedFile::Durability durability) {
  if (durability == StagedFile::Durability::Ready) return true;
  int result = 0;
  if (durability == StagedFile::Durability::Flushed) {
    result = ::fdatasync(fd);
  } else {
    // Every page written out and waited for, without a journal commit of
    // its own for each file (which would cost as much as the copy ten times).
    result = ::sync_file_range(fd, 0, 0,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    // A file system that cannot do it gets the full flush.
    if (result != 0 && (errno == ESPIPE || errno == EINVAL || errno == ENOSYS)) result = ::fdatasync(fd);
  }
  return result == 0;
}

bool flushFileSystem(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::syncfs(fd) == 0;
  ::close(fd);
  return flushed;
}

void StagedFile::commit(bool replace, Durability durability) {
  if (durability != Durability::Ready) syncFile(path_, durability);
  if (replace) {
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("rename", path_, target_, errno);
  } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) fail("rename", path_, target_, errno);
    // A file system without the flag: a hard link refuses an existing name
    // too; one without hard links gets a check before the rename.
    if (::link(path_.c_str(), target_.c_str()) == 0) {
      ::unlink(path_.c_str());
    } else if (errno == EEXIST) {
      fail("rename", path_, target_, EEXIST);
    } else {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(target_, ec))) fail("rename", path_, target_, EEXIST);
      if (::rename(path_.c_str(), target_.c_str()) != 0) fail("rename", path_, target_, errno);
    }
  }
  committed_ = true;
  forget(path_);
}

void resumeStagedFiles() { stopping = false; }

void removeStagedFiles() {
  stopping = true;
  // Writers still at work finish or fail soon (their files are taken from
  // under them); once none is left, nothing can appear any more. A writer
  // that does not end in time leaves its file to the next run's clean-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::set<fs::path> seen;
  while (true) {
    std::set<fs::path> paths;
    {
      std::lock_guard lock(registryMutex);
      paths = registry();
    }
    seen.insert(paths.begin(), paths.end());
    for (const auto& path : seen) removeWithCompanions(path);
    if (paths.empty() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
