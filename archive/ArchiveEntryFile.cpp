#include "archive/ArchiveEntryFile.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/TextHelpers.h"
#include "archive/ArchiveType.h"
#include "archive/SHA1Context.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t chunkSize = 8388608;  // 8 MiB

// Reads exactly `size` bytes of the stream (or fewer when it ends early) in
// chunks of at most 8 MiB through one buffer, handing each chunk to `consume`.
template <typename Consumer>
void readChunks(std::ifstream& in, std::uint64_t size, Consumer consume) {
  std::uint64_t length = std::min(size, chunkSize);
  auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(std::max<std::uint64_t>(length, 1)));
  std::uint64_t remaining = size;
  while (remaining != 0 && in.good()) {
    in.read(buffer.get(), static_cast<std::streamsize>(length));
    const auto got = static_cast<std::uint32_t>(in.gcount());
    if (got != 0) consume(reinterpret_cast<const std::uint8_t*>(buffer.get()), got);
    remaining -= length;
    length = std::min(remaining, chunkSize);
  }
}

}  // namespace

bool openRegularFile(const fs::path& file, std::ifstream& in) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  in.open(file, std::ios::binary);
  return in.is_open();
}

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

std::uint32_t ArchiveEntryFile::getCRC32() {
  if (crcComputed_) return crc32_;
  std::ifstream in;
  if (!openRegularFile(path_, in)) {
    spdlog::error("can't calculate crc32 of {}", path_.string());
    return crc32_;
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  readChunks(in, size_, [&](const std::uint8_t* data, std::uint32_t length) { crc = crc32(crc, data, length); });
  crc32_ = static_cast<std::uint32_t>(crc);
  crcComputed_ = true;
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
  std::ifstream in;
  if (!openRegularFile(path_, in)) {
    spdlog::error("can't calculate sha1 of {}", path_.string());
    return sha1_;
  }
  SHA1Context context;
  readChunks(in, size_, [&](const std::uint8_t* data, std::uint32_t length) { context.update(data, length); });
  context.final();
  sha1_ = context.digestText();
  return toLower(sha1_);
}

bool ArchiveEntryFile::checkData() {
  std::ifstream in;
  if (!openRegularFile(path_, in)) return false;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path_, error);
  return !error && size == size_;
}

int ArchiveEntryFile::getType() const { return ArchiveType::File; }
