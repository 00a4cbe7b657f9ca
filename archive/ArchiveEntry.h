// One file inside a container or on its own (plain file, CHD image), with
// its size and hashes. Entries are independent copies; a hash computed
// through one copy is cached in that copy only.
#pragma once

#include <cstdint>
#include <string>

class ArchiveEntry {
 public:
  virtual ~ArchiveEntry() = default;
  // The containing archive's path; empty for a file on its own.
  virtual std::string getArchivePath() const = 0;
  // The name inside the archive, or the full path of a file on its own.
  virtual std::string getPath() const = 0;
  virtual std::uint32_t getCRC32() = 0;
  // Exactly 8 lower-case hexadecimal digits; empty for a CHD image.
  virtual std::string getCRC32String() = 0;
  virtual std::uint64_t getSize() = 0;
  // Decimal; empty for a CHD image.
  virtual std::string getSizeString() = 0;
  // 40 lower-case hexadecimal digits; empty when it cannot be had.
  virtual std::string getSHA1() = 0;
  virtual int getType() const = 0;  // an ArchiveType code
};
