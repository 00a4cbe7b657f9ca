#include "base/StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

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

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename itself has happened; a folder that cannot be opened is not synced
  ::fsync(fd);
  ::close(fd);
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

void syncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("fsync", file, {}, errno);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail("fsync", file, {}, error);
  }
  ::close(fd);
}

void StagedFile::commit(bool replace) {
  syncFile(path_);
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
  syncFolder(target_.parent_path());
}

void removeStagedFiles() {
  stopping = true;
  std::set<fs::path> paths;
  {
    // The record stays: a file begun just before the stop may appear after
    // this sweep and is caught by the next one.
    std::lock_guard lock(registryMutex);
    paths = registry();
  }
  for (const auto& path : paths) removeWithCompanions(path);
}
