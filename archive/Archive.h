// One container file (zip, 7z or rar) and the operations on its entries.
// An archive reads its container lazily (when its name index is empty) and
// again after every change, so it describes what is on disk. Not
// thread-safe: a caller sharing one object between threads guards it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/ArchiveEntry.h"

using PathPairList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
using PathList = std::vector<std::filesystem::path>;

// An entry name in the form used to compare and look up names inside
// containers: every backslash becomes '/' and a run of separators counts as one.
// Letter case and everything else stay as they are.
std::string normalizeEntryName(const std::string& name);

class Archive {
 public:
  virtual ~Archive() = default;

  // (Re)reads the container; false when it cannot be read.
  virtual bool load() = 0;
  virtual std::filesystem::path getPath() const = 0;
  // Fresh copies of all entries, in the container's order.
  virtual std::vector<std::shared_ptr<ArchiveEntry>> getEntries() = 0;
  // A fresh copy of the entry of that name; empty when there is none.
  virtual std::shared_ptr<ArchiveEntry> getEntry(const std::filesystem::path& name) = 0;

  // Copies each (entry name, name in target) into the archive at target.
  // With createFolder the target's folder is made when the target is new.
  bool copyFile(std::pair<std::filesystem::path, std::filesystem::path> item,
                const std::filesystem::path& target, bool createFolder);
  virtual bool copyFiles(PathPairList items, const std::filesystem::path& target, bool createFolder) = 0;

  // Removes entries; with removeIfEmpty the container goes when nothing is left.
  bool removeFile(const std::filesystem::path& name, bool removeIfEmpty);
  virtual bool removeFiles(PathList names, bool removeIfEmpty) = 0;

  // Writes each (entry name, destination file path).
  bool decompressFile(std::pair<std::filesystem::path, std::filesystem::path> item);
  virtual bool decompressFiles(PathPairList items) = 0;

  // Adds each (file on disk, name in archive), replacing an entry of that
  // name; creates the container and its folder when missing.
  bool compressFileAs(std::pair<std::filesystem::path, std::filesystem::path> item);
  bool compressFile(const std::filesystem::path& file);
  virtual bool compressFilesAs(PathPairList items) = 0;
  bool compressFiles(PathList files);

  // Renames each (old name, new name).
  bool renameFile(std::pair<std::filesystem::path, std::filesystem::path> item);
  virtual bool renameFiles(PathPairList items) = 0;
};
