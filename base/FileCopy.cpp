#include "base/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& from, const fs::path& to, int error) {
  throw fs::filesystem_error("copy", from, to, std::error_code(error, std::generic_category()));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies through a buffer from the descriptors' current positions; false
// with errno set on a read or write error.
bool copyByBuffer(int in, int out) {
  constexpr std::size_t kBuffer = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  while (true) {
    const ssize_t got = ::read(in, buffer.get(), kBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

void copyFileContents(const fs::path& from, const fs::path& to, StagedFile::Durability durability) {
  Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) fail(from, to, errno);
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) fail(from, to, errno);
  if (!S_ISREG(info.st_mode)) fail(from, to, EINVAL);
  Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777)};
  if (out.fd < 0) fail(from, to, errno);

  // In the kernel where the file systems allow it, through a buffer where not.
  off_t copied = 0;
  bool byKernel = true;
  while (byKernel && copied < info.st_size) {
    const ssize_t got = ::copy_file_range(in.fd, nullptr, out.fd, nullptr,
                                          static_cast<std::size_t>(info.st_size - copied), 0);
    if (got > 0) {
      copied += got;
    } else if (got == 0) {
      break;  // the source ended early: the size check below tells
    } else if (errno == EINTR) {
      continue;
    } else if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      byKernel = false;
    } else {
      fail(from, to, errno);
    }
  }
  if (!byKernel && !copyByBuffer(in.fd, out.fd)) fail(from, to, errno);

  struct stat written {};
  if (::fstat(out.fd, &written) != 0) fail(from, to, errno);
  if (written.st_size != info.st_size) fail(from, to, ENOSPC);
  if (!syncDescriptor(out.fd, durability)) fail(from, to, errno);
  const int descriptor = out.fd;
  out.fd = -1;
  if (::close(descriptor) != 0) fail(from, to, errno);
}
