#include "archive/ArchiveFactory.h"

#include <cstdint>

#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveEntryChd.h"
#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveZip.h"
#include "base/ReadOnlyFile.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t zipSignature = 0x04034b50;     // "PK\3\4", a zip local header
constexpr std::uint32_t sevenZipSignature = 0xafbc7a37;  // "7z\xBC\xAF"
constexpr std::uint32_t chdSignature = 0x6d6f434d;       // "MCom"
constexpr std::uint32_t rarSignature = 0x21726152;       // "Rar!"

// Older rar archives (up to version 4) begin with the marker "Rar!\x1A\x07\x00"
// followed by the main header, whose flags are bytes 10 and 11. Newer ones
// have "\x01\x00" after "Rar!\x1A\x07", and those bytes are no flags.
bool isLaterOldRarVolume(const unsigned char* bytes) {
  const bool oldFormat = bytes[4] == 0x1a && bytes[5] == 0x07 && bytes[6] == 0x00;
  if (!oldFormat) return false;
  const std::uint16_t flags = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
  constexpr std::uint16_t volume = 0x0001;
  constexpr std::uint16_t firstVolume = 0x0100;
  return (flags & volume) != 0 && (flags & firstVolume) == 0;
}

// Loads the archive; on success its entries replace `entries` and it is the
// result, else `entries` becomes one plain-file entry and the result is empty.
std::shared_ptr<Archive> loadOrPlainFile(std::shared_ptr<Archive> archive, const fs::path& file,
                                         std::vector<std::shared_ptr<ArchiveEntry>>& entries) {
  if (archive->load()) {
    entries = archive->getEntries();
    return archive;
  }
  entries = {std::make_shared<ArchiveEntryFile>(file)};
  return {};
}

}  // namespace

std::shared_ptr<Archive> createArchive(const fs::path& file) {
  const std::string extension = toLower(file.extension().string());
  if (extension == ".zip") return std::make_shared<ArchiveZip>(file);
  // 7z and rar archives both go through 7-Zip's library.
  if (extension == ".7z" || extension == ".rar") return std::make_shared<ArchiveBit7z>(file);
  return {};
}

std::shared_ptr<Archive> openArchiveOrEntry(const fs::path& file, std::vector<std::shared_ptr<ArchiveEntry>>& entries) {
  unsigned char bytes[12] = {};
  {
    // Only a regular file is read: opening a FIFO would wait for a writer.
    ReadOnlyFile in;
    if (!in.open(file)) {
      entries = {std::make_shared<ArchiveEntryFile>(file)};
      return {};
    }
    in.read(bytes, sizeof bytes);
  }
  const std::uint32_t signature = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                  (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                  (static_cast<std::uint32_t>(bytes[3]) << 24);
  switch (signature) {
    case zipSignature:
      return loadOrPlainFile(std::make_shared<ArchiveZip>(file), file, entries);
    case sevenZipSignature:
      return loadOrPlainFile(std::make_shared<ArchiveBit7z>(file), file, entries);
    case chdSignature: {
      auto chd = std::make_shared<ArchiveEntryChd>(file);
      entries = {chd};
      if (chd->getSHA1().empty()) entries = {std::make_shared<ArchiveEntryFile>(file)};
      return {};
    }
    case rarSignature:
      if (isLaterOldRarVolume(bytes)) return {};
      return loadOrPlainFile(std::make_shared<ArchiveBit7z>(file), file, entries);
    default:
      entries = {std::make_shared<ArchiveEntryFile>(file)};
      return {};
  }
}
