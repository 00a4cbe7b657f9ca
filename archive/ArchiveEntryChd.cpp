#include "archive/ArchiveEntryChd.h"

#include <spdlog/spdlog.h>

#include <cstring>

#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveType.h"
#include "base/ReadOnlyFile.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t headerSize = 128;
constexpr char signature[] = "MComprHD";

// Byte offset of the image's SHA-1 for a header version, or 0 when that
// version records none this program can read.
std::size_t sha1Offset(std::uint32_t version) {
  switch (version) {
    case 3: return 80;
    case 4: return 48;
    case 5: return 84;
    default: return 0;
  }
}

}  // namespace

ArchiveEntryChd::ArchiveEntryChd(fs::path path) : path_(std::move(path)) {}

std::string ArchiveEntryChd::getArchivePath() const { return {}; }

std::string ArchiveEntryChd::getPath() const { return path_.string(); }

std::uint32_t ArchiveEntryChd::getCRC32() { return 0; }

std::string ArchiveEntryChd::getCRC32String() { return {}; }

std::uint64_t ArchiveEntryChd::getSize() { return 0; }

std::string ArchiveEntryChd::getSizeString() { return {}; }

std::string ArchiveEntryChd::readHeaderSha1(bool& opened) const {
  ReadOnlyFile in;
  opened = in.open(path_);
  if (!opened) return {};
  std::uint8_t header[headerSize];
  if (in.read(header, headerSize) != static_cast<std::int64_t>(headerSize)) return {};
  if (std::memcmp(header, signature, 8) != 0) return {};
  const std::uint32_t version = (std::uint32_t{header[12]} << 24) | (std::uint32_t{header[13]} << 16) |
                                (std::uint32_t{header[14]} << 8) | std::uint32_t{header[15]};
  const std::size_t offset = sha1Offset(version);
  return offset != 0 ? digestToHex(header + offset) : std::string();
}

std::string ArchiveEntryChd::getSHA1() {
  if (!sha1_.empty()) return sha1_;
  bool opened = false;
  sha1_ = readHeaderSha1(opened);
  if (!opened) spdlog::error("can't calculate sha1 of {}", path_.string());
  return sha1_;
}

bool ArchiveEntryChd::checkData() {
  if (!sha1_.empty()) return true;
  bool opened = false;
  return !readHeaderSha1(opened).empty();
}

int ArchiveEntryChd::getType() const { return ArchiveType::Chd; }
