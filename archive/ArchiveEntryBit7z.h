// One item of an archive read through 7-Zip (7z, rar of either generation,
// and whatever else the library's detection accepts), as the listing of one
// load describes it: item index, archive path, name, CRC-32 and size. The
// SHA-1 is computed by a test run on first request and cached in this copy.
// Entries of one load share a digest cache: the first SHA-1 request for an
// item of a solid block tests every listed item of that block in one run
// (so hashing a whole solid archive decodes it once, not once per item) and
// keeps their digests there for the others.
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

// The SHA-1 digests of the items of one archive load, and which listed
// items share a solid block (decoding one of them decodes those before it).
// Filled by the load; then guarded by `mutex`.
struct Bit7zDigestCache {
  // Puts a listed item into the block that starts at item `block`.
  void addItem(std::uint64_t index, std::uint64_t block);

  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::uint64_t> blockOf;               // item index -> block
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> blocks;  // block -> its items, in index order
  std::unordered_set<std::uint64_t> testedBlocks;                         // blocks tested once already
  std::unordered_map<std::uint64_t, std::string> digests;                 // item index -> digest, items that tested good
};

class ArchiveEntryBit7z : public ArchiveEntry {
 public:
  // `type` is ArchiveType::Rar or ArchiveType::SevenZip; `cache` may be empty.
  ArchiveEntryBit7z(std::uint64_t index, std::filesystem::path archivePath, std::string name, std::uint32_t crc32,
                    std::uint64_t size, int type, std::shared_ptr<Bit7zDigestCache> cache = {});

  std::string getArchivePath() const override;
  std::string getPath() const override;
  std::uint32_t getCRC32() override;
  std::string getCRC32String() override;
  std::uint64_t getSize() override;
  std::string getSizeString() override;
  // The digest of the item's data; empty (after logging "can't calculate
  // sha1 of {} in: {}") when the archive cannot be read or the item fails
  // its test. Takes the shared cache's mutex while it works.
  std::string getSHA1() override;
  int getType() const override;

  // 7-Zip's number of the item in the archive.
  std::uint64_t getIndex() const { return index_; }

 private:
  // Tests the listed items of one block in one run and fills the shared
  // cache. Needs the cache's mutex. Throws SevenZipError when the archive
  // cannot be opened.
  void hashBlock(const std::vector<std::uint32_t>& indices);

  std::uint64_t index_;
  std::filesystem::path archivePath_;
  std::string name_;
  std::uint32_t crc32_;
  std::uint64_t size_;
  std::string sha1_;
  int type_;
  std::shared_ptr<Bit7zDigestCache> cache_;
};
