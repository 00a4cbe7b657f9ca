// A regular file open for reading through its descriptor alone. Threads that
// open and read many files at once do not meet in the C library's list of
// streams, as they would with std::ifstream or FILE*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens the file; false when it cannot be opened or is no regular file
  // (a FIFO is never opened: that would wait for a writer).
  bool open(const std::filesystem::path& file);
  bool isOpen() const { return fd_ >= 0; }
  // Reads up to size bytes, fewer only at the end of the file; returns how
  // many were read, or -1 on a read error.
  std::int64_t read(void* buffer, std::size_t size);

 private:
  int fd_ = -1;
};
