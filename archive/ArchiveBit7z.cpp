#include "archive/ArchiveBit7z.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "archive/ArchiveFactory.h"
#include "archive/ArchiveType.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipReader.h"
#include "archive/sevenzip/SevenZipWriter.h"
#include "base/TemporaryArea.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

// True when the name, joined to a folder, stays inside it.
bool staysInside(const fs::path& name) {
  const fs::path normal = fs::path(normalizeEntryName(name.string()));
  if (normal.empty() || normal.has_root_path()) return false;
  for (const auto& part : normal)
    if (part == "..") return false;
  return true;
}

std::string key(const fs::path& name) { return normalizeEntryName(name.string()); }

// The words that end a message about an item that gave more than its size.
const char* reasonOf(const SevenZipError& error) { return error.code() == kOversizedItem ? ": Data Error" : ""; }

}  // namespace

ArchiveBit7z::ArchiveBit7z(fs::path path) : path_(std::move(path)) {}

fs::path ArchiveBit7z::getPath() const { return path_; }

void ArchiveBit7z::loadIfNotIndexed() {
  if (nameIndex_.empty()) load();
}

bool ArchiveBit7z::load() {
  entries_.clear();
  nameIndex_.clear();
  positions_.clear();
  try {
    SevenZipReader reader(path_);
    const int kind = reader.isRar() ? ArchiveType::Rar : ArchiveType::SevenZip;
    const bool multiVolume = reader.isMultiVolume();
    // A solid rar decodes every item before the one wanted; a 7z block
    // starts at each item that carries a packed size.
    const bool solidRar = reader.isRar() && reader.isSolid();
    auto cache = std::make_shared<Bit7zDigestCache>();
    std::optional<std::uint64_t> block;
    const std::uint32_t count = reader.itemsCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const SevenZipItem item = reader.item(i);
      // Items that begin in a later volume belong to that volume.
      if (multiVolume && item.volumeIndex && *item.volumeIndex != 0) continue;
      entries_.emplace_back(item.index, path_, item.path, item.crc, item.size, kind, cache, item.hasCrc);
      positions_.emplace(item.index, entries_.size() - 1);
      nameIndex_.emplace(key(item.path), item.index);
      if (solidRar) {
        cache->addItem(item.index, 0, item.size);
      } else if (item.isFolder || item.size == 0) {
        cache->addItem(item.index, item.index, item.size);  // nothing to decode
      } else {
        if (item.packSize || !block || reader.isRar()) block = item.index;
        cache->addItem(item.index, *block, item.size);
      }
    }
    return true;
  } catch (const SevenZipError&) {
    spdlog::error("can't read: {}", path_.string());
    return false;
  }
}

const ArchiveEntryBit7z* ArchiveBit7z::entryAt(std::uint64_t index) const {
  const auto position = positions_.find(index);
  return position == positions_.end() ? nullptr : &entries_[position->second];
}

const ArchiveEntryBit7z* ArchiveBit7z::findEntry(const fs::path& name) const {
  const auto found = nameIndex_.find(key(name));
  return found == nameIndex_.end() ? nullptr : entryAt(found->second);
}

std::vector<std::shared_ptr<ArchiveEntry>> ArchiveBit7z::getEntries() {
  loadIfNotIndexed();
  std::vector<std::shared_ptr<ArchiveEntry>> copies;
  copies.reserve(entries_.size());
  for (const auto& entry : entries_) copies.push_back(std::make_shared<ArchiveEntryBit7z>(entry));
  return copies;
}

std::shared_ptr<ArchiveEntry> ArchiveBit7z::getEntry(const fs::path& name) {
  loadIfNotIndexed();
  const ArchiveEntryBit7z* entry = findEntry(name);
  if (entry == nullptr) return {};
  return std::make_shared<ArchiveEntryBit7z>(*entry);
}

std::shared_ptr<ArchiveEntry> ArchiveBit7z::getEntryAt(std::uint64_t index) {
  loadIfNotIndexed();
  const ArchiveEntryBit7z* entry = entryAt(index);
  if (entry == nullptr) return {};
  return std::make_shared<ArchiveEntryBit7z>(*entry);
}

std::vector<std::string> ArchiveBit7z::getDuplicateNames() {
  loadIfNotIndexed();
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(key(entry.getPath()));
  return duplicateNames(names);
}

std::optional<IndexPairList> ArchiveBit7z::indicesOf(const PathPairList& items) const {
  IndexPairList byIndex;
  for (const auto& [name, other] : items) {
    const ArchiveEntryBit7z* entry = findEntry(name);
    if (entry == nullptr) {
      spdlog::error("can't extract files from: {}", path_.string());
      return std::nullopt;
    }
    byIndex.emplace_back(entry->getIndex(), other);
  }
  return byIndex;
}

bool ArchiveBit7z::copyFiles(PathPairList items, const fs::path& target, bool /*createFolder*/) {
  loadIfNotIndexed();
  const std::optional<IndexPairList> byIndex = indicesOf(items);
  return byIndex && copyThroughFolder(*byIndex, target);
}

bool ArchiveBit7z::copyEntries(IndexPairList items, const fs::path& target, bool /*createFolder*/) {
  loadIfNotIndexed();
  for (const auto& [index, targetName] : items) {
    if (entryAt(index) == nullptr) {
      spdlog::error("can't extract files from: {}", path_.string());
      return false;
    }
  }
  return copyThroughFolder(items, target);
}

bool ArchiveBit7z::copyEntriesAsStored(IndexPairList, const fs::path& target) {
  spdlog::error("can't copy files from {} to {}", path_.string(), target.string());
  return false;
}

bool ArchiveBit7z::copyThroughFolder(const IndexPairList& items, const fs::path& target) {
  for (const auto& [index, targetName] : items) {
    // A name for the target never leads a write outside the temporary folder.
    if (!staysInside(targetName)) {
      spdlog::error("can't copy {} into: {}", targetName.string(), target.string());
      return false;
    }
  }
  const fs::path folder = makeTemporaryFolder("rebuilder-copy-");
  IndexPairList extraction;
  PathPairList addition;
  for (const auto& [index, targetName] : items) {
    const fs::path file = folder / fs::path(key(targetName));
    extraction.emplace_back(index, file);
    addition.emplace_back(file, targetName);
  }
  bool copied = false;
  try {
    sortUnique(extraction);
    copied = !extraction.empty() && extractIndices(extraction);
    if (copied) {
      const std::shared_ptr<Archive> destination = createArchive(target);
      copied = destination && destination->compressFilesAs(addition);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  const bool reread = load();
  return copied && reread;
}

bool ArchiveBit7z::removeFiles(PathList names, bool removeIfEmpty) {
  loadIfNotIndexed();
  try {
    SevenZipEditor editor(path_);
    sortUnique(names);
    for (const auto& name : names) {
      const auto found = nameIndex_.find(key(name));
      if (found != nameIndex_.end()) editor.deleteItem(static_cast<std::uint32_t>(found->second));
    }
    editor.applyChanges();
  } catch (const SevenZipError&) {
    spdlog::error("can't remove files in: {}", path_.string());
    return false;
  }
  const bool result = load();
  if (removeIfEmpty && result && nameIndex_.empty()) {
    std::error_code ec;
    if (!fs::remove(path_, ec)) spdlog::error("can't remove: {}", path_.string());
  }
  return result;
}

bool ArchiveBit7z::decompressFiles(PathPairList items) {
  loadIfNotIndexed();
  sortUnique(items);
  const std::optional<IndexPairList> byIndex = indicesOf(items);
  return byIndex && extractIndices(*byIndex);
}

bool ArchiveBit7z::decompressEntries(IndexPairList items) {
  loadIfNotIndexed();
  sortUnique(items);
  for (const auto& [index, destination] : items) {
    if (entryAt(index) == nullptr) {
      spdlog::error("can't extract files from: {}", path_.string());
      return false;
    }
  }
  return extractIndices(items);
}

bool ArchiveBit7z::extractIndices(const IndexPairList& items) {
  try {
    SevenZipReader reader(path_);
    std::vector<std::uint32_t> indices;
    std::map<std::uint32_t, std::vector<std::pair<fs::path, bool>>> destinations;
    bool duplicates = false;
    int kind = ArchiveType::SevenZip;
    for (const auto& [itemIndex, destination] : items) {
      const auto index = static_cast<std::uint32_t>(itemIndex);
      indices.push_back(index);
      auto& list = destinations[index];
      if (!list.empty()) {
        duplicates = true;
        kind = entryAt(itemIndex)->getType();
      }
      list.emplace_back(destination, false);
    }
    std::sort(indices.begin(), indices.end());
    reader.setRenameCallback([&destinations](std::uint32_t index, const fs::path& computed) {
      const auto found = destinations.find(index);
      if (found == destinations.end()) return computed;
      for (auto& [destination, handedOut] : found->second) {
        if (!handedOut) {
          handedOut = true;
          return destination;
        }
      }
      return fs::path();
    });
    if (duplicates && kind == ArchiveType::Rar) {
      for (std::uint32_t index : indices) reader.extract({index}, fs::path());
    } else {
      reader.extract(indices, fs::path());
    }
    return true;
  } catch (const SevenZipError& error) {
    spdlog::error("can't extract files from: {}{}", path_.string(), reasonOf(error));
    return false;
  }
}

bool ArchiveBit7z::compressFilesAs(PathPairList items) {
  std::error_code ec;
  const bool existed = fs::exists(path_, ec);
  if (existed) {
    load();
  } else if (path_.has_parent_path() && !fs::exists(path_.parent_path(), ec)) {
    fs::create_directories(path_.parent_path(), ec);
    if (ec) {
      spdlog::error("can't add files to: {}", path_.string());
      return false;
    }
  }
  try {
    sortUnique(items);
    std::map<std::string, std::string> files;
    for (const auto& [file, name] : items) files.emplace(file.string(), name.string());
    SevenZipCompressor::compress(files, path_, existed);
  } catch (const SevenZipError&) {
    spdlog::error("can't add files to: {}", path_.string());
    return false;
  }
  return load();
}

bool ArchiveBit7z::renameFiles(PathPairList items) {
  // As for a zip: nothing to rename is no success.
  if (items.empty()) return false;
  loadIfNotIndexed();
  sortUnique(items);
  try {
    SevenZipEditor editor(path_);
    std::set<std::string> currentNames;
    for (const auto& item : items) currentNames.insert(key(item.first));
    std::set<std::string> newNames;
    for (const auto& [current, renamed] : items) {
      const std::string from = key(current);
      const std::string to = key(renamed);
      const bool taken = nameIndex_.count(to) != 0 && currentNames.count(to) == 0;
      // Two items may not end up with one name.
      if (nameIndex_.count(from) == 0 || from == to || taken || !newNames.insert(to).second)
        throw SevenZipError("Refused renames");
    }
    for (const auto& [current, renamed] : items)
      editor.renameItem(static_cast<std::uint32_t>(nameIndex_.at(key(current))), renamed.string());
    editor.applyChanges();
  } catch (const SevenZipError&) {
    spdlog::error("can't rename files in: {}", path_.string());
    return false;
  }
  return load();
}
