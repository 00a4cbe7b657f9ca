#include "archive/ArchiveEntryZip.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/TextHelpers.h"
#include "archive/Archive.h"
#include "archive/ArchiveType.h"
#include "archive/SHA1Context.h"
#include "archive/ZipHandle.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t chunkSize = 8388608;  // 8 MiB

// Closes a libzip entry reader when it goes out of scope.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

ArchiveEntryZip::ArchiveEntryZip(std::uint64_t index, fs::path archivePath, const std::string& name,
                                 std::uint32_t crc32, std::uint64_t size)
    : index_(index), archivePath_(std::move(archivePath)), name_(normalizeEntryName(name)), crc32_(crc32),
      size_(size) {}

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

std::string ArchiveEntryZip::getSHA1() {
  if (!sha1_.empty()) return toLower(sha1_);
  std::optional<ZipHandle> zip;
  try {
    zip.emplace(archivePath_, ZipHandle::Mode::ReadOnly);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip->get(), index_, 0));
    if (!file) {
      zip->close();
      return sha1_;
    }
    SHA1Context context;
    std::uint64_t length = std::min(size_, chunkSize);
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1)));
    std::uint64_t remaining = size_;
    while (remaining != 0) {
      const zip_int64_t got = zip_fread(file.get(), buffer.get(), length);
      if (got < 0) throw ZipError(zip_file_strerror(file.get()));
      context.update(buffer.get(), static_cast<std::uint32_t>(got));
      if (static_cast<std::uint64_t>(got) < length) {
        file.reset();
        zip->close();
        return sha1_;
      }
      remaining -= length;
      length = std::min(remaining, chunkSize);
    }
    // Reading past the end makes the library check the data against its CRC-32.
    std::uint8_t extra;
    if (zip_fread(file.get(), &extra, 1) != 0) throw ZipError(zip_file_strerror(file.get()));
    context.final();
    file.reset();
    zip->close();
    sha1_ = context.digestText();
    return toLower(sha1_);
  } catch (const std::exception&) {
    if (zip) zip->discard();
    spdlog::error("can't access: {}", archivePath_.string());
    return sha1_;
  }
}

int ArchiveEntryZip::getType() const { return ArchiveType::Zip; }
