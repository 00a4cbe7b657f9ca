// A file that stands on its own in a folder (a loose rom, a sample, a file
// whose container failed to load). Its size comes from the file system at
// construction; CRC-32 and SHA-1 are computed together from its bytes on the
// first request for either and cached in this object. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/ArchiveEntry.h"

class ArchiveEntryFile : public ArchiveEntry {
 public:
  // Finds the file's size; on failure logs "can't determine file size of {}"
  // and keeps size 0.
  explicit ArchiveEntryFile(std::filesystem::path path);

  // Always empty.
  std::string getArchivePath() const override;
  std::string getPath() const override;
  // Always 0.
  std::uint64_t getIndex() const override { return 0; }
  // Computed once; when the file cannot be opened (or is no regular file),
  // logs "can't calculate crc32 of {}", returns 0 and tries again at the next call.
  std::uint32_t getCRC32() override;
  std::string getCRC32String() override;
  std::uint64_t getSize() override;
  std::string getSizeString() override;
  // Computed once; when the file cannot be opened (or is no regular file),
  // logs "can't calculate sha1 of {}" and returns an empty text (nothing cached).
  std::string getSHA1() override;
  // True when the path is a regular file that opens for reading and still
  // has the size found at construction. Reads no data.
  bool checkData() override;
  // Always empty.
  std::string getStoredSHA1() override { return {}; }
  int getType() const override;

 private:
  // Reads the file once for both its CRC-32 and its SHA-1; false (nothing
  // cached) when it cannot be opened or read.
  bool hashData();

  std::filesystem::path path_;
  std::uint64_t size_ = 0;
  std::uint32_t crc32_ = 0;
  std::string sha1_;
  bool crcComputed_ = false;
};
