// One entry of a zip archive as its central directory describes it: position,
// archive path, name (separators normalised to '/'), CRC-32 and uncompressed
// size. The SHA-1 is computed from the entry's data on first request and
// cached in this copy only. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/ArchiveEntry.h"

class ArchiveEntryZip : public ArchiveEntry {
 public:
  // An entry at `index` of the zip at `archivePath`; `name` is the decoded
  // name from the header, kept in normalised form.
  ArchiveEntryZip(std::uint64_t index, std::filesystem::path archivePath, const std::string& name,
                  std::uint32_t crc32, std::uint64_t size);

  std::string getArchivePath() const override;
  std::string getPath() const override;
  std::uint32_t getCRC32() override;
  std::string getCRC32String() override;
  std::uint64_t getSize() override;
  std::string getSizeString() override;
  // Reads the entry's data decompressed; empty when it cannot be read in
  // full (logs "can't access: {}" when the zip or its data is damaged).
  std::string getSHA1() override;
  int getType() const override;

  // The entry's position in the central directory.
  std::uint64_t getIndex() const { return index_; }

 private:
  std::uint64_t index_;
  std::filesystem::path archivePath_;
  std::string name_;
  std::uint32_t crc32_;
  std::uint64_t size_;
  std::string sha1_;
};
