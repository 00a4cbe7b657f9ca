#include "archive/ArchiveEntryZip.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "archive/Archive.h"
#include "archive/ArchiveType.h"
#include "archive/SHA1Context.h"
#include "archive/ZipReaderPool.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;
using Soundness = ZipLoadCache::Soundness;

namespace {

constexpr std::uint64_t chunkSize = 8388608;  // 8 MiB

// Closes a libzip entry reader when it goes out of scope.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Hashes exactly `size` bytes read from `file` through one buffer; false
// when fewer come. A read error throws ZipError.
bool hashExactly(zip_file_t* file, std::uint64_t size, SHA1Context& context) {
  std::uint64_t length = std::min(size, chunkSize);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1)));
  std::uint64_t remaining = size;
  while (remaining != 0) {
    const zip_int64_t got = zip_fread(file, buffer.get(), length);
    if (got < 0) throw ZipError(zip_file_strerror(file));
    context.update(buffer.get(), static_cast<std::uint32_t>(got));
    if (static_cast<std::uint64_t>(got) < length) return false;
    remaining -= length;
    length = std::min(remaining, chunkSize);
  }
  return true;
}

}  // namespace

ArchiveEntryZip::ArchiveEntryZip(std::uint64_t index, fs::path archivePath, const std::string& name,
                                 std::uint32_t crc32, std::uint64_t size, std::shared_ptr<ZipLoadCache> cache)
    : index_(index), archivePath_(std::move(archivePath)), name_(normalizeEntryName(name)), crc32_(crc32),
      size_(size), cache_(std::move(cache)) {
  if (!cache_) cache_ = std::make_shared<ZipLoadCache>(archivePath_);
}

std::string ArchiveEntryZip::getArchivePath() const { return archivePath_.string(); }

std::string ArchiveEntryZip::getPath() const { return name_; }

std::uint32_t ArchiveEntryZip::getCRC32() { return crc32_; }

std::string ArchiveEntryZip::getCRC32String() {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc32_));
  return text;
}

std::uint64_t ArchiveEntryZip::getSize() { return size_; }

std::string ArchiveEntryZip::getSizeString() { return std::to_string(size_); }

ArchiveEntryZip::DataRead ArchiveEntryZip::readData() {
  DataRead read;
  try {
    ZipReader reader(cache_->load(), archivePath_);
    ZipFile file(zip_fopen_index(reader.get(), index_, 0));
    if (!file) {
      read.soundness = Soundness::Damaged;
    } else {
      try {
        SHA1Context context;
        if (!hashExactly(file.get(), size_, context)) {
          read.soundness = Soundness::Damaged;
        } else {
          // One byte more must find the end, where the library also checks
          // the data against its CRC-32: an entry that gives more than its
          // size is damaged, and is read no further.
          std::uint8_t extra;
          if (zip_fread(file.get(), &extra, 1) != 0) throw ZipError(zip_file_strerror(file.get()));
          context.final();
          read.sha1 = context.digestText();
          read.soundness = Soundness::Sound;
        }
      } catch (const ZipError&) {
        read.soundness = Soundness::Damaged;
        read.report = true;
      }
      if (read.soundness != Soundness::Sound) reader.discard();
    }
  } catch (const std::exception&) {
    read = DataRead{Soundness::Unknown, true, {}};
  }
  if (read.soundness != Soundness::Unknown) cache_->recordData(index_, read.soundness, read.sha1);
  return read;
}

std::string ArchiveEntryZip::getSHA1() {
  const ZipLoadCache::Facts known = cache_->facts(index_);
  if (!known.sha1.empty()) return toLower(known.sha1);
  const DataRead read = readData();
  if (read.report) spdlog::error("can't access: {}", archivePath_.string());
  return toLower(read.sha1);
}

bool ArchiveEntryZip::checkData() {
  const ZipLoadCache::Facts known = cache_->facts(index_);
  if (known.soundness != Soundness::Unknown) return known.soundness == Soundness::Sound;
  return readData().soundness == Soundness::Sound;
}

std::string ArchiveEntryZip::getStoredSHA1() {
  const ZipLoadCache::Facts known = cache_->facts(index_);
  if (!known.storedSha1.empty()) return known.storedSha1;
  try {
    ZipReader reader(cache_->load(), archivePath_);
    zip_stat_t header;
    zip_stat_init(&header);
    if (zip_stat_index(reader.get(), index_, 0, &header) != 0 || (header.valid & ZIP_STAT_COMP_SIZE) == 0) return {};
    // Encrypted bytes are taken as they are; exactly the stored length is
    // read, so that no check of the data runs at its end.
    ZipFile file(zip_fopen_index(reader.get(), index_, ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED));
    if (!file) return {};
    SHA1Context context;
    bool whole = false;
    try {
      whole = hashExactly(file.get(), header.comp_size, context);
    } catch (const ZipError&) {
    }
    if (!whole) {
      reader.discard();
      return {};
    }
    context.final();
    const std::string sha1 = context.digestText();
    cache_->recordStoredSha1(index_, sha1);
    return sha1;
  } catch (const std::exception&) {
    return {};
  }
}

int ArchiveEntryZip::getType() const { return ArchiveType::Zip; }
