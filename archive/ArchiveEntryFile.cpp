#include "archive/ArchiveEntryFile.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include "archive/ArchiveType.h"
#include "archive/SHA1Context.h"
#include "base/ReadOnlyFile.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t chunkSize = 8388608;  // 8 MiB

// Reads up to `size` bytes of the file (fewer when it ends early) in chunks
// of at most 8 MiB through one buffer, handing each chunk to `consume`.
// Returns false on a read error.
template <typename Consumer>
bool readChunks(ReadOnlyFile& in, std::uint64_t size, Consumer consume) {
  const std::uint64_t length = std::min(size, chunkSize);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1)));
  std::uint64_t remaining = size;
  while (remaining != 0) {
    const std::int64_t got = in.read(buffer.get(), static_cast<std::size_t>(std::min(remaining, chunkSize)));
    if (got < 0) return false;
    if (got == 0) break;
    consume(buffer.get(), static_cast<std::uint32_t>(got));
    remaining -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

ArchiveEntryFile::ArchiveEntryFile(fs::path path) : path_(std::move(path)) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path_, error);
  if (error) {
    spdlog::error("can't determine file size of {}", path_.string());
    return;
  }
  size_ = size;
}

std::string ArchiveEntryFile::getArchivePath() const { return {}; }

std::string ArchiveEntryFile::getPath() const { return path_.string(); }

bool ArchiveEntryFile::hashData() {
  ReadOnlyFile in;
  if (!in.open(path_)) return false;
  // One reading gives both: a rom whose CRC-32 is wanted is mostly asked
  // for its SHA-1 as well.
  uLong crc = crc32(0L, Z_NULL, 0);
  SHA1Context context;
  const bool read = readChunks(in, size_, [&](const std::uint8_t* data, std::uint32_t length) {
    crc = crc32(crc, data, length);
    context.update(data, length);
  });
  if (!read) return false;
  context.final();
  crc32_ = static_cast<std::uint32_t>(crc);
  crcComputed_ = true;
  sha1_ = context.digestText();
  return true;
}

std::uint32_t ArchiveEntryFile::getCRC32() {
  if (crcComputed_) return crc32_;
  if (!hashData()) spdlog::error("can't calculate crc32 of {}", path_.string());
  return crc32_;
}

std::string ArchiveEntryFile::getCRC32String() {
  if (!crcComputed_) getCRC32();
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc32_));
  return text;
}

std::uint64_t ArchiveEntryFile::getSize() { return size_; }

std::string ArchiveEntryFile::getSizeString() { return std::to_string(size_); }

std::string ArchiveEntryFile::getSHA1() {
  if (!sha1_.empty()) return toLower(sha1_);
  if (!hashData()) spdlog::error("can't calculate sha1 of {}", path_.string());
  return toLower(sha1_);
}

bool ArchiveEntryFile::checkData() {
  ReadOnlyFile in;
  if (!in.open(path_)) return false;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path_, error);
  return !error && size == size_;
}

int ArchiveEntryFile::getType() const { return ArchiveType::File; }
