// A CHD disk image, known only by the SHA-1 recorded in its 128-byte header
// (versions 3, 4 and 5); it reports no size and no CRC-32. The SHA-1 is read
// on request and cached once found. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/ArchiveEntry.h"

class ArchiveEntryChd : public ArchiveEntry {
 public:
  // Stores the path; touches no file.
  explicit ArchiveEntryChd(std::filesystem::path path);

  // Empty.
  std::string getArchivePath() const override;
  std::string getPath() const override;
  // Always 0.
  std::uint64_t getIndex() const override { return 0; }
  // Always 0.
  std::uint32_t getCRC32() override;
  // Empty.
  std::string getCRC32String() override;
  // Always 0.
  std::uint64_t getSize() override;
  // Empty.
  std::string getSizeString() override;
  // The SHA-1 of the header; empty when the header is short, not a CHD
  // header or of another version (read again at the next call). Logs "can't
  // calculate sha1 of {}" when the file cannot be opened.
  std::string getSHA1() override;
  // True when the header reads and gives a SHA-1 (as getSHA1, without a
  // message).
  bool checkData() override;
  // Always empty.
  std::string getStoredSHA1() override { return {}; }
  int getType() const override;

 private:
  // The SHA-1 recorded in the header, or empty; `opened` tells whether the
  // file could be opened at all.
  std::string readHeaderSha1(bool& opened) const;

  std::filesystem::path path_;
  std::string sha1_;
};
