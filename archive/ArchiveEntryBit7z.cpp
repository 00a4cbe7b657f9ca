#include "archive/ArchiveEntryBit7z.h"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "app/TextHelpers.h"
#include "archive/SHA1Context.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipReader.h"

namespace fs = std::filesystem;

ArchiveEntryBit7z::ArchiveEntryBit7z(std::uint64_t index, fs::path archivePath, std::string name, std::uint32_t crc32,
                                     std::uint64_t size, int type, std::shared_ptr<Bit7zDigestCache> cache)
    : index_(index),
      archivePath_(std::move(archivePath)),
      name_(std::move(name)),
      crc32_(crc32),
      size_(size),
      type_(type),
      cache_(std::move(cache)) {}

std::string ArchiveEntryBit7z::getArchivePath() const { return archivePath_.string(); }

std::string ArchiveEntryBit7z::getPath() const { return name_; }

std::uint32_t ArchiveEntryBit7z::getCRC32() { return crc32_; }

std::string ArchiveEntryBit7z::getCRC32String() {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc32_);
  return text;
}

std::uint64_t ArchiveEntryBit7z::getSize() { return size_; }

std::string ArchiveEntryBit7z::getSizeString() { return std::to_string(size_); }

int ArchiveEntryBit7z::getType() const { return type_; }

void Bit7zDigestCache::addItem(std::uint64_t index, std::uint64_t block) {
  blockOf[index] = block;
  blocks[block].push_back(static_cast<std::uint32_t>(index));
}

void ArchiveEntryBit7z::hashBlock(const std::vector<std::uint32_t>& indices) {
  SevenZipReader reader(archivePath_);
  SHA1Context context;
  std::uint64_t current = 0;
  bool started = false;
  reader.setKeepGoing(true);
  reader.setItemDataCallback(
      [&](std::uint32_t index, int event, const std::uint8_t* data, std::uint32_t size, std::int32_t result) {
        if (event == rawDataEvent::Start) {
          context.reset();
          current = index;
          started = true;
        } else if (event == rawDataEvent::Data && started) {
          context.update(data, size);
        } else if (event == rawDataEvent::End && started) {
          context.final();
          started = false;
          if (result == 0 && index == current) cache_->digests[index] = context.digestText();
        }
      });
  reader.testItems(indices);
}

std::string ArchiveEntryBit7z::getSHA1() {
  if (!sha1_.empty()) return toLower(sha1_);
  try {
    if (cache_) {
      std::lock_guard lock(cache_->mutex);
      const auto block = cache_->blockOf.find(index_);
      if (block != cache_->blockOf.end() && cache_->testedBlocks.insert(block->second).second) {
        try {
          hashBlock(cache_->blocks[block->second]);
        } catch (const SevenZipError&) {
          // An item not hashed here is tested on its own below.
        }
      }
      const auto found = cache_->digests.find(index_);
      if (found != cache_->digests.end()) {
        sha1_ = found->second;
        return toLower(sha1_);
      }
    }
    // The item alone.
    SevenZipReader reader(archivePath_);
    SHA1Context context;
    bool started = false;
    reader.setRawDataCallback([&](int event, const std::uint8_t* data, std::uint32_t size) {
      if (event == rawDataEvent::Start) {
        started = true;
      } else if (event == rawDataEvent::Data && started) {
        context.update(data, size);
      } else if (event == rawDataEvent::End && started) {
        context.final();
      }
    });
    reader.testItems({static_cast<std::uint32_t>(index_)});
    if (!started) throw SevenZipError("Could not test the archive");
    sha1_ = context.digestText();
  } catch (const SevenZipError&) {
    spdlog::error("can't calculate sha1 of {} in: {}", name_, archivePath_.string());
  }
  return toLower(sha1_);
}
