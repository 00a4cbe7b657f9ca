#include "archive/sevenzip/SevenZipStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sevenzip {

namespace {

HRESULT seekDescriptor(int fd, std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return E_INVALIDARG;
  }
  const off_t position = lseek(fd, static_cast<off_t>(offset), whence);
  if (position < 0) return hresultFromErrno(errno);
  if (newPosition != nullptr) *newPosition = static_cast<std::uint64_t>(position);
  return S_OK;
}

}  // namespace

ComPtr<InFileStream> InFileStream::open(const std::filesystem::path& file) {
  // Opened without blocking so that a FIFO cannot hold the caller; only a
  // regular file is kept, and then read in blocking mode.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  } else if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return {};
  }
  return ComPtr<InFileStream>(new InFileStream(fd));
}

InFileStream::~InFileStream() { ::close(fd_); }

HRESULT InFileStream::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream)
    return answer(static_cast<IInStream*>(this), out);
  if (iid == IID_IStreamGetSize) return answer(static_cast<IStreamGetSize*>(this), out);
  return E_NOINTERFACE;
}

HRESULT InFileStream::Read(void* data, std::uint32_t size, std::uint32_t* processed) {
  if (processed != nullptr) *processed = 0;
  ssize_t got;
  do {
    got = ::read(fd_, data, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return hresultFromErrno(errno);
  if (processed != nullptr) *processed = static_cast<std::uint32_t>(got);
  return S_OK;
}

HRESULT InFileStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  return seekDescriptor(fd_, offset, origin, newPosition);
}

HRESULT InFileStream::GetSize(std::uint64_t* size) {
  struct stat info;
  if (fstat(fd_, &info) != 0) return hresultFromErrno(errno);
  if (size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  return S_OK;
}

ComPtr<OutFileStream> OutFileStream::create(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {};
  return ComPtr<OutFileStream>(new OutFileStream(fd));
}

ComPtr<OutFileStream> OutFileStream::adoptDescriptor(int fd) { return ComPtr<OutFileStream>(new OutFileStream(fd)); }

OutFileStream::~OutFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT OutFileStream::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_ISequentialOutStream || iid == IID_IOutStream)
    return answer(static_cast<IOutStream*>(this), out);
  return E_NOINTERFACE;
}

HRESULT OutFileStream::Write(const void* data, std::uint32_t size, std::uint32_t* processed) {
  if (processed != nullptr) *processed = 0;
  if (fd_ < 0) return E_FAIL;
  const char* bytes = static_cast<const char*>(data);
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd_, bytes + done, size - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (processed != nullptr) *processed = done;
      return hresultFromErrno(errno);
    }
    done += static_cast<std::uint32_t>(written);
  }
  if (processed != nullptr) *processed = done;
  return S_OK;
}

HRESULT OutFileStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  if (fd_ < 0) return E_FAIL;
  return seekDescriptor(fd_, offset, origin, newPosition);
}

HRESULT OutFileStream::SetSize(std::uint64_t size) {
  if (fd_ < 0) return E_FAIL;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return hresultFromErrno(errno);
  return S_OK;
}

bool OutFileStream::close() {
  if (fd_ < 0) return false;
  const bool synced = fsync(fd_) == 0;
  const int error = errno;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced) errno = error;
  return synced && closed;
}

}  // namespace sevenzip
