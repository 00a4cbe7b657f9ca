// A container read through 7-Zip's library: 7z and rar archives (both rar
// generations, multi-volume sets through their first volume) and whatever
// else the library's detection accepts; only 7z is ever written. The
// listing is read lazily and kept with a name index ('/' and '\' alike);
// every successful change reads it again. Every change is written under a
// temporary name beside the archive and renamed over it when complete, and
// every extracted file likewise beside its destination. Not thread-safe: one
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntryBit7z.h"

class ArchiveBit7z : public Archive {
 public:
  // Touches no file.
  explicit ArchiveBit7z(std::filesystem::path path);

  // Reads the listing; false (after "can't read: {}") when the archive
  // cannot be opened or listed. Of a multi-volume set only the items that
  // begin in the first volume are listed.
  bool load() override;
  std::filesystem::path getPath() const override;
  std::vector<std::shared_ptr<ArchiveEntry>> getEntries() override;
  std::shared_ptr<ArchiveEntry> getEntry(const std::filesystem::path& name) override;
  // The listed entry of that item index; empty when there is none.
  std::shared_ptr<ArchiveEntry> getEntryAt(std::uint64_t index) override;
  std::vector<std::string> getDuplicateNames() override;
  // Extracts into a fresh folder inside the temporary area
  // (base/TemporaryArea.h) and adds from there to the target
  // (recompressing). False when a name is not held or a name for the target
  // would leave the folder ("can't copy {} into: {}"), when the extraction
  // or the addition failed, or this archive cannot be read again; the
  // folder is removed in every case. Filesystem errors of the folder reach
  // the caller.
  bool copyFiles(PathPairList items, const std::filesystem::path& target, bool createFolder) override;
  // As copyFiles by item index. The extraction checks every item's data, so
  // a damaged item fails the copy before anything reaches the target.
  bool copyEntries(IndexPairList items, const std::filesystem::path& target, bool createFolder) override;
  // Always false, after "can't copy files from {} to {}": there are no
  // stored bytes of a 7-Zip item to copy.
  bool copyEntriesAsStored(IndexPairList items, const std::filesystem::path& target) override;
  // Deletes the named items (as a 7z edit); false after "can't remove files
  // in: {}". With removeIfEmpty the archive file goes when nothing is left.
  bool removeFiles(PathList names, bool removeIfEmpty) override;
  // Writes each named item to its destination (one item may go to several);
  // false after "can't extract files from: {}" (with ": Data Error" appended
  // for an item that gives more than its size), also for an empty list and
  // for a name that is not held, which fails the call before anything is
  // written. Files written before a failure stay.
  bool decompressFiles(PathPairList items) override;
  // As decompressFiles by item index.
  bool decompressEntries(IndexPairList items) override;
  // Adds the files as 7z (replacing items of the same name), creating the
  // archive and its folder when missing; false after "can't add files to: {}".
  bool compressFilesAs(PathPairList items) override;
  // Renames items, all or nothing: false after "can't rename files in: {}"
  // when a name is unknown, unchanged or taken, or when the edit fails;
  // false, silently, for an empty list (as for a zip).
  bool renameFiles(PathPairList items) override;

 private:
  // The listed entry of that name (either separator); nullptr when none.
  const ArchiveEntryBit7z* findEntry(const std::filesystem::path& name) const;
  const ArchiveEntryBit7z* entryAt(std::uint64_t index) const;
  // The items with each name replaced by its entry's index; nothing, logged,
  // when a name is not listed.
  std::optional<IndexPairList> indicesOf(const PathPairList& items) const;
  void loadIfNotIndexed();
  // Extracts listed items (checked by the callers) to their destinations.
  bool extractIndices(const IndexPairList& items);
  // Copies (item index, name in the target) through a temporary folder.
  bool copyThroughFolder(const IndexPairList& items, const std::filesystem::path& target);

  std::filesystem::path path_;
  std::vector<ArchiveEntryBit7z> entries_;
  std::unordered_map<std::string, std::uint64_t> nameIndex_;  // normalised name -> item index
  std::unordered_map<std::uint64_t, std::size_t> positions_;  // item index -> position in entries_
};
