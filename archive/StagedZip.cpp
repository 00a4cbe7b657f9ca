#include "archive/StagedZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/FileCopy.h"

namespace fs = std::filesystem;

StagedZip::StagedZip(const fs::path& target) : staged_(target) {
  std::error_code error;
  existed_ = fs::exists(target, error);
  if (!existed_) return;
  if (::link(target.c_str(), path().c_str()) != 0) {
    try {
      copyFileContents(target, path(), StagedFile::Durability::Ready);
    } catch (const fs::filesystem_error& failure) {
      throw ZipError("can't stage " + target.string() + ": " + failure.code().message());
    }
  }
  struct stat info;
  if (::stat(path().c_str(), &info) != 0) throw ZipError("can't stage " + target.string());
  device_ = info.st_dev;
  inode_ = info.st_ino;
}

StagedZip::Result StagedZip::commit() {
  struct stat info;
  if (::stat(path().c_str(), &info) != 0) {
    if (errno != ENOENT) throw fs::filesystem_error("stat", path(), std::error_code(errno, std::generic_category()));
    return existed_ ? Result::Emptied : Result::Unchanged;
  }
  if (existed_ && info.st_dev == device_ && info.st_ino == inode_) return Result::Unchanged;
  staged_.commit(existed_);
  return Result::Written;
}

void StagedZip::commitEmpty() {
  createEmptyZip(path());
  staged_.commit(existed_);
}
