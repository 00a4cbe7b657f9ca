#include "archive/ArchiveBit7z.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "app/TextHelpers.h"
#include "archive/ArchiveFactory.h"
#include "archive/ArchiveType.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipReader.h"
#include "archive/sevenzip/SevenZipWriter.h"

namespace fs = std::filesystem;

namespace {

// A fresh name for a folder in the system's temporary area.
fs::path temporaryName() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
  return fs::temp_directory_path() / (std::string("rebuilder-") + suffix);
}

// True when the name, joined to a folder, stays inside it.
bool staysInside(const fs::path& name) {
  const fs::path normal = fs::path(normalizeEntryName(name.string()));
  if (normal.empty() || normal.has_root_path()) return false;
  for (const auto& part : normal)
    if (part == "..") return false;
  return true;
}

std::string key(const fs::path& name) { return normalizeEntryName(name.string()); }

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
      entries_.emplace_back(item.index, path_, item.path, item.crc, item.size, kind, cache);
      positions_.emplace(item.index, entries_.size() - 1);
      nameIndex_.emplace(key(item.path), item.index);
      if (solidRar) {
        cache->addItem(item.index, 0);
      } else if (item.isFolder || item.size == 0) {
        cache->addItem(item.index, item.index);  // nothing to decode
      } else {
        if (item.packSize || !block || reader.isRar()) block = item.index;
        cache->addItem(item.index, *block);
      }
    }
    return true;
  } catch (const SevenZipError&) {
    spdlog::error("can't read: {}", path_.string());
    return false;
  }
}

const ArchiveEntryBit7z* ArchiveBit7z::findEntry(const fs::path& name) const {
  const auto found = nameIndex_.find(key(name));
  if (found == nameIndex_.end()) return nullptr;
  const auto position = positions_.find(found->second);
  return position == positions_.end() ? nullptr : &entries_[position->second];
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

bool ArchiveBit7z::copyFiles(PathPairList items, const fs::path& target, bool /*createFolder*/) {
  const fs::path folder = temporaryName();
  PathPairList extraction;
  PathPairList addition;
  for (const auto& [name, targetName] : items) {
    // A name for the target never leads a write outside the temporary folder.
    if (!staysInside(targetName)) {
      spdlog::error("can't copy {} into: {}", targetName.string(), target.string());
      return false;
    }
    const fs::path file = folder / fs::path(key(targetName));
    extraction.emplace_back(name, file);
    addition.emplace_back(file, targetName);
  }
  if (!fs::create_directories(folder)) return false;
  bool copied = false;
  try {
    copied = decompressFiles(extraction);
    if (copied) {
      const std::shared_ptr<Archive> destination = createArchive(target);
      copied = destination && destination->compressFilesAs(addition);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    throw;
  }
  fs::remove_all(folder);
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
    if (!fs::remove(path_)) spdlog::error("can't remove: {}", path_.string());
  }
  return result;
}

bool ArchiveBit7z::decompressFiles(PathPairList items) {
  loadIfNotIndexed();
  try {
    SevenZipReader reader(path_);
    sortUnique(items);
    std::vector<std::uint32_t> indices;
    std::map<std::uint32_t, std::vector<std::pair<fs::path, bool>>> destinations;
    bool duplicates = false;
    int kind = ArchiveType::SevenZip;
    for (const auto& [name, destination] : items) {
      const ArchiveEntryBit7z* entry = findEntry(name);
      if (entry == nullptr) continue;
      const auto index = static_cast<std::uint32_t>(entry->getIndex());
      indices.push_back(index);
      auto& list = destinations[index];
      if (!list.empty()) {
        duplicates = true;
        kind = entry->getType();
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
  } catch (const SevenZipError&) {
    spdlog::error("can't extract files from: {}", path_.string());
    return false;
  }
}

bool ArchiveBit7z::compressFilesAs(PathPairList items) {
  const bool existed = fs::exists(path_);
  if (existed) {
    load();
  } else if (path_.has_parent_path() && !fs::exists(path_.parent_path())) {
    fs::create_directories(path_.parent_path());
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
      if (nameIndex_.count(from) == 0 || from == to) return false;
      if (nameIndex_.count(to) != 0 && currentNames.count(to) == 0) return false;
      // Two items may not end up with one name.
      if (!newNames.insert(to).second) return false;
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
