// One container file (zip, 7z or rar) and the operations on its entries.
// An archive reads its container lazily (when its name index is empty) and
// again after every change, so it describes what is on disk. Not
// thread-safe: a caller sharing one object between threads guards it (the
// entries it hands out may be used from any thread).
//
// What every implementation keeps to:
// - Nothing is written under a final name before it is complete: a changed
//   or new container, and every file an extraction writes, is written under
//   a temporary name beside its place (base/StagedFile.h) and renamed into
//   place once complete and synced. A failed operation leaves no file behind
//   (a container it was to make does not appear; one it was to change stays
//   as it was, unless said otherwise below).
// - An extraction stops as soon as an entry gives more bytes than its listed
//   size; that entry counts as damaged (the message ends in ": Data Error")
//   and nothing beyond its listed size is written.
// - A name (or index) that the archive does not hold fails decompressFiles
//   and decompressEntries before anything is written, with a message naming
//   the archive; renameFiles refused (a name unknown, unchanged or taken)
//   says so, naming the archive.
// - Entries are addressed either by name (the first entry carrying it) or by
//   index (getIndex), which tells apart two entries of one name.
// - Failures are logged where they happen (naming the archive) and reported
//   as false or an empty result; no exception leaves an operation, except a
//   std::filesystem::filesystem_error of the temporary folder through which
//   a 7z copyFiles or copyEntries goes (and what the library throws when
//   memory runs out).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/ArchiveEntry.h"

using PathPairList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;
using PathList = std::vector<std::filesystem::path>;
// (entry index as getIndex gives it, a name or a path).
using IndexPairList = std::vector<std::pair<std::uint64_t, std::filesystem::path>>;

// An entry name in the form used to compare and look up names inside
// containers: every backslash becomes '/' and a run of separators counts as one.
// Letter case and everything else stay as they are.
std::string normalizeEntryName(const std::string& name);

// Sorts the pairs by index, then by path ('/' and '\' alike), and drops
// duplicates.
void sortUnique(IndexPairList& items);

// Of the (normalised) names of a listing, those that occur more than once,
// each once, in the order of their first occurrence.
std::vector<std::string> duplicateNames(const std::vector<std::string>& names);

class Archive {
 public:
  virtual ~Archive() = default;

  // (Re)reads the container; false when it cannot be read. Entries handed
  // out before stay valid but no longer share anything with later ones.
  virtual bool load() = 0;
  virtual std::filesystem::path getPath() const = 0;
  // Fresh copies of all entries, in the container's order.
  virtual std::vector<std::shared_ptr<ArchiveEntry>> getEntries() = 0;
  // A fresh copy of the first entry of that name; empty when there is none.
  virtual std::shared_ptr<ArchiveEntry> getEntry(const std::filesystem::path& name) = 0;
  // A fresh copy of the entry at that index (getIndex), sharing this load's
  // cached hashes and checks; empty when there is none.
  virtual std::shared_ptr<ArchiveEntry> getEntryAt(std::uint64_t index) = 0;
  // Every normalised name that more than one entry carries, each once, in
  // the order of its first entry; empty when all names differ (and for a
  // container that cannot be read).
  virtual std::vector<std::string> getDuplicateNames() = 0;

  // Copies each (entry name, name in target) into the archive at target,
  // replacing entries of those names there; names this archive does not
  // hold are passed over. With createFolder the target's folder is made when
  // the target is new. False when nothing was copied or a step failed; what
  // a failed zip copy had copied before stays in the target (one complete
  // write), a failed 7z copy leaves the target as it was.
  bool copyFile(std::pair<std::filesystem::path, std::filesystem::path> item,
                const std::filesystem::path& target, bool createFolder);
  virtual bool copyFiles(PathPairList items, const std::filesystem::path& target, bool createFolder) = 0;
  // As copyFiles, with each entry named by its index instead of its name, so
  // that of two entries of one name the one meant is read. First checks the
  // data of every entry it would copy without decompressing (checkData) and
  // copies nothing, returning false after a message, when one is damaged.
  virtual bool copyEntries(IndexPairList items, const std::filesystem::path& target, bool createFolder) = 0;
  // Copies each (entry index, name in target) into the zip at target exactly
  // as it is stored, without decompressing or checking it (for keeping a
  // backup of an entry that cannot be read); a missing target is made, with
  // its folder. Zip only: false, after a message, for every other kind.
  virtual bool copyEntriesAsStored(IndexPairList items, const std::filesystem::path& target) = 0;

  // Removes the entries of those names; with removeIfEmpty the container goes
  // when nothing is left. False when none of the names is held or a removal
  // fails; the container is then as it was.
  bool removeFile(const std::filesystem::path& name, bool removeIfEmpty);
  virtual bool removeFiles(PathList names, bool removeIfEmpty) = 0;

  // Writes each (entry name, destination file path), folders made as needed,
  // an existing file replaced only by complete data. False when a name is
  // not held (before anything is written) or an entry cannot be written (a
  // damaged one included); the files written before it stay.
  bool decompressFile(std::pair<std::filesystem::path, std::filesystem::path> item);
  virtual bool decompressFiles(PathPairList items) = 0;
  // As decompressFiles, with each entry named by its index.
  virtual bool decompressEntries(IndexPairList items) = 0;

  // Adds each (file on disk, name in archive), replacing an entry of that
  // name; creates the container and its folder when missing. False when the
  // list is empty or a file cannot be added; a zip keeps what was added
  // before the failure (one complete write), a 7z is left as it was.
  bool compressFileAs(std::pair<std::filesystem::path, std::filesystem::path> item);
  bool compressFile(const std::filesystem::path& file);
  virtual bool compressFilesAs(PathPairList items) = 0;
  bool compressFiles(PathList files);

  // Renames each (old name, new name), all or nothing: false, with the
  // container as it was, when a name is unknown, unchanged or taken, or the
  // change cannot be written.
  bool renameFile(std::pair<std::filesystem::path, std::filesystem::path> item);
  virtual bool renameFiles(PathPairList items) = 0;
};
