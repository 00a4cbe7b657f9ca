// A zip archive read and written in-process through libzip. Every operation
// opens the zip with its own libzip archive and closes it before returning.
// Every change, and every new zip, is written under a temporary name beside
// the zip (StagedZip.h) and put in its place only when complete, so a failed
// change leaves the old archive intact and a stop leaves no partial zip under
// a real name. Extracted files are written the same way. Entry names are
// compared with '/' and '\' alike.
//
// The entry list and name index are read lazily (while the index is empty)
// and again after removeFiles, compressFilesAs and renameFiles; every load
// starts a new cache of what its entries learn from their data. No locks:
// one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntryZip.h"
#include "archive/ZipLoadCache.h"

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
  // The entry at that central-directory position; empty when there is none.
  std::shared_ptr<ArchiveEntry> getEntryAt(std::uint64_t index) override;
  std::vector<std::string> getDuplicateNames() override;

  // Copies entries into the zip at `target` in compressed form, replacing
  // entries of the same name there; of two pairs for one name in the target
  // the first in sorted order is taken, names this zip does not hold are
  // passed over. A missing target is made (in a new folder when
  // `createFolder`). False when nothing was copied (then nothing is written)
  // or a step failed ("can't copy files from {} to {}", "can't access: {}");
  // a failed step after earlier copies keeps those copies, as one complete
  // write of the target.
  bool copyFiles(PathPairList items, const std::filesystem::path& target, bool createFolder) override;
  // As copyFiles by position; first checks every entry to copy and, when one
  // is damaged, copies nothing and returns false after "can't copy files
  // from {} to {}: {} is damaged" (the entry's name).
  bool copyEntries(IndexPairList items, const std::filesystem::path& target, bool createFolder) override;
  // As copyFiles by position, without any check, the target's folder made
  // when missing: the stored bytes are copied as they are (of an entry stored
  // without compression the target records the CRC-32 of those bytes). An
  // encrypted entry cannot be copied without its password: false.
  bool copyEntriesAsStored(IndexPairList items, const std::filesystem::path& target) override;
  // Removes every entry carrying one of the names; with `removeIfEmpty`
  // deletes the zip when no entry is left. False ("can't remove files from:
  // {}") for an empty list, when no name is held or a removal fails; the zip
  // is then as it was.
  bool removeFiles(PathList names, bool removeIfEmpty) override;
  // Writes each entry to its destination file (folders made as needed, an
  // existing file replaced only by complete data). A name the zip does not
  // hold fails the call before anything is written; otherwise the call stops
  // at the first entry that cannot be written ("can't decompress file: {}
  // in: {}", with ": Data Error" appended for an entry that gives more than
  // its listed size), keeping the files written before it.
  bool decompressFiles(PathPairList items) override;
  // As decompressFiles by position ("can't decompress file: entry {} in: {}"
  // for a position the zip does not have).
  bool decompressEntries(IndexPairList items) override;
  // Adds files deflated at level 9, replacing same-named entries; makes the
  // zip and its folder when missing. Stops at the first failure ("can't
  // remove file: {} from: {}", "can't add file: {} to: {}"), keeping what was
  // added before it as one complete write; false for an empty list or when
  // the zip could not be written.
  bool compressFilesAs(PathPairList items) override;
  // Renames entries, all or nothing. Refused ("can't rename files in: {}")
  // when an old name is unknown, equals its new name, or the new name belongs
  // to an entry that keeps its name. False, silently, for an empty list.
  bool renameFiles(PathPairList items) override;

 private:
  // (position in this zip, normalised name in the target), in copy order.
  using PositionNames = std::vector<std::pair<std::uint64_t, std::string>>;

  bool indexed() const { return !nameIndex_.empty(); }
  // Position of the first entry of that (normalised) name, if any.
  const std::uint64_t* findPosition(const std::string& normalizedName) const;
  // Copies the entries raw into the target (see copyFiles); `asStored`
  // takes even stored entries whose data fails its CRC-32.
  bool copyPositions(const PositionNames& items, const std::filesystem::path& target, bool createFolder,
                     bool asStored = false);
  // Writes each (position, destination); `names` give each item's name for
  // messages.
  bool extractPositions(const IndexPairList& items, const std::vector<std::string>& names);
  // Writes entry `position` to `destination`; false on any failure, with
  // `oversized` set when the entry gave more than its listed size.
  bool extractEntry(ZipHandle& zip, std::uint64_t position, const std::filesystem::path& destination,
                    bool& oversized);

  std::filesystem::path path_;
  std::vector<ArchiveEntryZip> entries_;
  std::unordered_map<std::string, std::uint64_t> nameIndex_;
  std::shared_ptr<ZipLoadCache> cache_;
};
