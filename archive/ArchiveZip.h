// A zip archive read and written in-process through libzip. Every operation
// opens the zip with its own libzip archive and closes it before returning;
// libzip writes every change into a temporary file beside the zip and renames
// it over the zip only when complete, so a failed change leaves the old
// archive intact. Entry names are compared with '/' and '\' alike.
//
// The entry list and name index are read lazily (while the index is empty)
// and again after removeFiles, compressFilesAs and renameFiles. No locks: one
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntryZip.h"

class ZipHandle;

class ArchiveZip : public Archive {
 public:
  // Stores the path; reads nothing.
  explicit ArchiveZip(std::filesystem::path path);

  // Reads the central directory. False, with "can't access: {}" logged and
  // no entries, when the zip is missing or unreadable.
  bool load() override;
  std::filesystem::path getPath() const override;
  std::vector<std::shared_ptr<ArchiveEntry>> getEntries() override;
  // The first entry carrying that name; empty when there is none.
  std::shared_ptr<ArchiveEntry> getEntry(const std::filesystem::path& name) override;

  // Copies entries into the zip at `target` in compressed form, replacing
  // entries of the same name there; a missing target is made (as an empty zip
  // first, in a new folder when `createFolder`). False when nothing was
  // copied or a step failed ("can't copy files from {} to {}", "can't access: {}").
  bool copyFiles(PathPairList items, const std::filesystem::path& target, bool createFolder) override;
  // Removes every entry carrying one of the names; with `removeIfEmpty`
  // deletes the zip when no entry is left. False ("can't remove files from:
  // {}") for an empty list, when no name is held or a removal fails.
  bool removeFiles(PathList names, bool removeIfEmpty) override;
  // Writes each entry to its destination file (folders made as needed, an
  // existing file replaced only by complete data). Stops at the first entry
  // that is unknown or cannot be written ("can't decompress file: {} in: {}").
  bool decompressFiles(PathPairList items) override;
  // Adds files deflated at level 9, replacing same-named entries; makes the
  // zip and its folder when missing. Stops at the first failure ("can't
  // remove file: {} from: {}", "can't add file: {} to: {}"); false for an
  // empty list or when the zip could not be written.
  bool compressFilesAs(PathPairList items) override;
  // Renames entries, all or nothing. Refused ("can't rename files in: {}")
  // when an old name is unknown, equals its new name, or the new name belongs
  // to an entry that keeps its name. False, silently, for an empty list.
  bool renameFiles(PathPairList items) override;

 private:
  bool indexed() const { return !nameIndex_.empty(); }
  // Position of the first entry of that (normalised) name, if any.
  const std::uint64_t* findPosition(const std::string& normalizedName) const;
  // Writes entry `position` to `destination`; false on any failure.
  bool extractEntry(ZipHandle& zip, std::uint64_t position, const std::filesystem::path& destination);

  std::filesystem::path path_;
  std::vector<ArchiveEntryZip> entries_;
  std::unordered_map<std::string, std::uint64_t> nameIndex_;
};
