// One item of an archive read through 7-Zip (7z, rar of either generation,
// and whatever else the library's detection accepts), as the listing of one
// load describes it: item index, archive path, name, CRC-32 (when listed)
// and size. What is learnt from the item's data is kept in the digest cache
// that the entries of one load share: the first request for an item of a
// solid block tests every listed item of that block in one run (so reading a
// whole solid archive decodes it once, not once per item) and keeps their
// digests, computed CRC-32s and soundness there for the others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/ArchiveEntry.h"

// What the items of one archive load have shown of their data, and which
// listed items share a solid block (decoding one of them decodes those
// before it). Filled by the load; then guarded by `mutex`.
struct Bit7zDigestCache {
  // Puts a listed item of that size into the block that starts at item `block`.
  void addItem(std::uint64_t index, std::uint64_t block, std::uint64_t size);
  // Records one read of an item: sound (its SHA-1 and CRC-32 are kept) or
  // damaged. Needs `mutex`.
  void record(std::uint64_t index, bool sound, const std::string& sha1, std::uint32_t crc);

  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::uint64_t> blockOf;               // item index -> block
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> blocks;  // block -> its items, in index order
  std::unordered_map<std::uint64_t, std::uint64_t> sizes;                 // item index -> listed size
  std::unordered_set<std::uint64_t> testedBlocks;                         // blocks tested once already
  std::unordered_map<std::uint64_t, std::string> digests;                 // item index -> SHA-1, items that read sound
  std::unordered_map<std::uint64_t, std::uint32_t> crcs;                  // item index -> CRC-32, items that read sound
  std::unordered_set<std::uint64_t> damaged;                              // items whose data failed
};

class ArchiveEntryBit7z : public ArchiveEntry {
 public:
  // `type` is ArchiveType::Rar or ArchiveType::SevenZip; without a cache the
  // entry makes one of its own; `crcListed` says whether the listing gave
  // the CRC-32.
  ArchiveEntryBit7z(std::uint64_t index, std::filesystem::path archivePath, std::string name, std::uint32_t crc32,
                    std::uint64_t size, int type, std::shared_ptr<Bit7zDigestCache> cache = {},
                    bool crcListed = true);

  std::string getArchivePath() const override;
  std::string getPath() const override;
  // 7-Zip's number of the item in the archive.
  std::uint64_t getIndex() const override { return index_; }
  // The listed CRC-32; for an item whose listing gives none, computed from
  // its data on first call (0 for an empty item without reading), through
  // the same test run as the SHA-1; 0, after "can't calculate crc32 of {} in:
  // {}", when the data cannot be read. Takes the cache's mutex while it works.
  std::uint32_t getCRC32() override;
  std::string getCRC32String() override;
  std::uint64_t getSize() override;
  std::string getSizeString() override;
  // The digest of the item's data; empty (after logging "can't calculate
  // sha1 of {} in: {}") when the archive cannot be read or the item fails
  // its test (also when it gives more than its size); the next call tries
  // again. Takes the shared cache's mutex while it works.
  std::string getSHA1() override;
  // See ArchiveEntry: a test run's verdict, kept for the load. Takes the
  // cache's mutex while it works.
  bool checkData() override;
  // Always empty.
  std::string getStoredSHA1() override { return {}; }
  int getType() const override;

 private:
  // Makes sure the cache has read the item: its block's test run first (once
  // per load), then, unless that told, or when `retry` asks again for a
  // damaged item, a test of the item alone. True when the item read sound;
  // an archive that does not open leaves the item unjudged. Needs the
  // cache's mutex. Never throws SevenZipError.
  bool readData(bool retry);
  // Tests the listed items in one run and records each that the run ends in
  // the cache; `opened` is set once the archive is open. Needs the cache's
  // mutex. Throws SevenZipError when the archive cannot be opened, or with
  // the run's error.
  void testItems(const std::vector<std::uint32_t>& indices, bool keepGoing, bool& opened);

  std::uint64_t index_;
  std::filesystem::path archivePath_;
  std::string name_;
  std::uint32_t crc32_;
  bool crcListed_;
  std::uint64_t size_;
  std::string sha1_;
  int type_;
  std::shared_ptr<Bit7zDigestCache> cache_;
};
