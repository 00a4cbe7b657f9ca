#include "archive/ArchiveEntryBit7z.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <cstdio>

#include "archive/SHA1Context.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipReader.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

ArchiveEntryBit7z::ArchiveEntryBit7z(std::uint64_t index, fs::path archivePath, std::string name, std::uint32_t crc32,
                                     std::uint64_t size, int type, std::shared_ptr<Bit7zDigestCache> cache,
                                     bool crcListed)
    : index_(index),
      archivePath_(std::move(archivePath)),
      name_(std::move(name)),
      crc32_(crc32),
      crcListed_(crcListed),
      size_(size),
      type_(type),
      cache_(std::move(cache)) {
  if (!cache_) {
    cache_ = std::make_shared<Bit7zDigestCache>();
    cache_->addItem(index_, index_, size_);
  }
}

std::string ArchiveEntryBit7z::getArchivePath() const { return archivePath_.string(); }

std::string ArchiveEntryBit7z::getPath() const { return name_; }

std::uint32_t ArchiveEntryBit7z::getCRC32() {
  if (crcListed_ || size_ == 0) return crc32_;
  std::lock_guard lock(cache_->mutex);
  if (readData(true)) return cache_->crcs.at(index_);
  spdlog::error("can't calculate crc32 of {} in: {}", name_, archivePath_.string());
  return 0;
}

std::string ArchiveEntryBit7z::getCRC32String() {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", getCRC32());
  return text;
}

std::uint64_t ArchiveEntryBit7z::getSize() { return size_; }

std::string ArchiveEntryBit7z::getSizeString() { return std::to_string(size_); }

int ArchiveEntryBit7z::getType() const { return type_; }

void Bit7zDigestCache::addItem(std::uint64_t index, std::uint64_t block, std::uint64_t size) {
  blockOf[index] = block;
  blocks[block].push_back(static_cast<std::uint32_t>(index));
  sizes[index] = size;
}

void Bit7zDigestCache::record(std::uint64_t index, bool sound, const std::string& sha1, std::uint32_t crc) {
  if (sound) {
    digests[index] = sha1;
    crcs[index] = crc;
    damaged.erase(index);
  } else {
    damaged.insert(index);
  }
}

void ArchiveEntryBit7z::testItems(const std::vector<std::uint32_t>& indices, bool keepGoing, bool& opened) {
  SevenZipReader reader(archivePath_);
  opened = true;
  SHA1Context context;
  uLong crc = 0;
  std::uint64_t bytes = 0;
  std::uint64_t current = 0;
  bool started = false;
  reader.setKeepGoing(keepGoing);
  reader.setItemDataCallback(
      [&](std::uint32_t index, int event, const std::uint8_t* data, std::uint32_t size, std::int32_t result) {
        if (event == rawDataEvent::Start) {
          context.reset();
          crc = crc32(0L, Z_NULL, 0);
          bytes = 0;
          current = index;
          started = true;
        } else if (event == rawDataEvent::Data && started) {
          context.update(data, size);
          crc = crc32(crc, data, size);
          bytes += size;
        } else if (event == rawDataEvent::End && started && index == current) {
          context.final();
          started = false;
          const auto listed = cache_->sizes.find(index);
          const bool sound = result == 0 && (listed == cache_->sizes.end() || listed->second == bytes);
          cache_->record(index, sound, context.digestText(), static_cast<std::uint32_t>(crc));
        }
      });
  reader.testItems(indices);
}

bool ArchiveEntryBit7z::readData(bool retry) {
  if (cache_->digests.count(index_) != 0) return true;
  const auto block = cache_->blockOf.find(index_);
  if (block != cache_->blockOf.end() && cache_->testedBlocks.insert(block->second).second) {
    try {
      bool opened = false;
      testItems(cache_->blocks[block->second], true, opened);
    } catch (const SevenZipError&) {
      // An item not reached here is tested on its own below.
    }
    if (cache_->digests.count(index_) != 0) return true;
    if (cache_->damaged.count(index_) != 0 && !retry) return false;
  } else if (cache_->damaged.count(index_) != 0 && !retry) {
    return false;
  }
  // The item alone: a failed test is this item's, a failed open is nobody's.
  bool opened = false;
  try {
    testItems({static_cast<std::uint32_t>(index_)}, false, opened);
  } catch (const SevenZipError&) {
    if (opened) cache_->record(index_, false, {}, 0);
  }
  return cache_->digests.count(index_) != 0;
}

std::string ArchiveEntryBit7z::getSHA1() {
  if (!sha1_.empty()) return toLower(sha1_);
  std::lock_guard lock(cache_->mutex);
  if (readData(true)) {
    sha1_ = cache_->digests.at(index_);
  } else {
    spdlog::error("can't calculate sha1 of {} in: {}", name_, archivePath_.string());
  }
  return toLower(sha1_);
}

bool ArchiveEntryBit7z::checkData() {
  std::lock_guard lock(cache_->mutex);
  return readData(false);
}
