// One entry of a zip archive as its central directory describes it: position,
// archive path, name (separators normalised to '/'), CRC-32 and uncompressed
// size. What is learnt from the entry's data (its SHA-1, whether it is sound,
// the SHA-1 of its stored bytes) is kept in the load's cache, shared by every
// copy of the entries of that load; the data is read through read handles
// kept for the load, so that the entries of one zip are read through one open
// of it. Copies may be used from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/ArchiveEntry.h"
#include "archive/ZipLoadCache.h"

class ArchiveEntryZip : public ArchiveEntry {
 public:
  // An entry at `index` of the zip at `archivePath`; `name` is the decoded
  // name from the header, kept in normalised form. Without a cache the entry
  // makes one of its own.
  ArchiveEntryZip(std::uint64_t index, std::filesystem::path archivePath, const std::string& name,
                  std::uint32_t crc32, std::uint64_t size, std::shared_ptr<ZipLoadCache> cache = {});

  std::string getArchivePath() const override;
  std::string getPath() const override;
  // The entry's position in the central directory.
  std::uint64_t getIndex() const override { return index_; }
  std::uint32_t getCRC32() override;
  std::string getCRC32String() override;
  std::uint64_t getSize() override;
  std::string getSizeString() override;
  // Reads the entry's data decompressed (unless the load knows its digest);
  // empty when it cannot be read in full: "can't access: {}" is logged when
  // the zip cannot be opened, when the data fails its check (CRC-32, size)
  // and when it gives more than its listed size; an entry that cannot be
  // opened (encrypted, unknown method) or gives fewer bytes is empty without
  // a message. A failure is not remembered: the next call reads again.
  std::string getSHA1() override;
  // See ArchiveEntry. False, without remembering it, when the zip cannot be
  // opened.
  bool checkData() override;
  // The SHA-1 of the entry's compressed (and, when so stored, encrypted)
  // bytes, read without decompressing; empty when they cannot be read.
  std::string getStoredSHA1() override;
  int getType() const override;

 private:
  // Outcome of one read of the data.
  struct DataRead {
    ZipLoadCache::Soundness soundness = ZipLoadCache::Soundness::Unknown;  // Unknown: the zip did not open
    bool report = false;  // a failure that getSHA1 reports
    std::string sha1;
  };
  // Reads the data through one of the load's read handles, hashing it and
  // stopping after the listed size plus one byte; records the outcome in
  // the cache. Never throws.
  DataRead readData();

  std::uint64_t index_;
  std::filesystem::path archivePath_;
  std::string name_;
  std::uint32_t crc32_;
  std::uint64_t size_;
  std::shared_ptr<ZipLoadCache> cache_;
};
