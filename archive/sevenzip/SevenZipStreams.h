// 7-Zip streams over files: `InFileStream` reads an archive or a file to be
// added, `OutFileStream` writes an extracted item or a new archive.
#pragma once

#include <filesystem>

#include "archive/sevenzip/SevenZipCom.h"

namespace sevenzip {

// A readable, seekable file. Made only by open().
class InFileStream final : public ComObject<InFileStream, IInStream, IStreamGetSize> {
 public:
  // Opens a regular file for reading; an empty pointer when it cannot be
  // opened or is no regular file (a folder, a FIFO, a device; errno tells why).
  // Never waits on a FIFO.
  static ComPtr<InFileStream> open(const std::filesystem::path& file);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) override;
  HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT GetSize(std::uint64_t* size) override;

 private:
  explicit InFileStream(int fd) : fd_(fd) {}
  ~InFileStream();
  friend class ComObject<InFileStream, IInStream, IStreamGetSize>;
  int fd_;
};

// A writable, seekable file. Made only by create().
class OutFileStream final : public ComObject<OutFileStream, IOutStream> {
 public:
  // Creates (or truncates) the file for writing; an empty pointer when it
  // cannot be opened (errno tells why).
  static ComPtr<OutFileStream> create(const std::filesystem::path& file);
  // Wraps a descriptor opened by the caller; the stream closes it.
  static ComPtr<OutFileStream> adoptDescriptor(int fd);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) override;
  HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;

  // Flushes the file to disk and closes it; false (errno set) on failure.
  // Later writes fail.
  bool close();

 private:
  explicit OutFileStream(int fd) : fd_(fd) {}
  ~OutFileStream();
  friend class ComObject<OutFileStream, IOutStream>;
  int fd_;
};

}  // namespace sevenzip
