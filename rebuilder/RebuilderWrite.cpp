// Writing sets: placing single files (copy, move, links), copying entries
// between archives and writing one group of match records, with the removal
// of used sources in delete mode.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <exception>
#include <map>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"
#include "archive/ArchiveFactory.h"
#include "base/StagedFile.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// Whether path lies in the run's temporary area, which the clean-up removes.
bool isTemporary(const fs::path& path, const std::shared_ptr<Settings>& settings) {
  for (const char* key : {"Rebuilder/TempFolder", "Rebuilder/TempFolderDefault"}) {
    const std::string base = settings->get(key);
    if (!base.empty() && Rebuilder::isInsideFolder(fs::path(base) / "_rebuilder_", path, false)) return true;
  }
  return false;
}

bool isSymbolicLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// How one placement reaches the destination.
enum class Placement { Copy, Move, HardLink, SymbolicLink };

// The placement asked for, narrowed to what is safe: a symbolic link in the
// source is copied (its content, never the link itself), and a file of the
// temporary area is copied rather than linked, for a link would point at
// nothing once the run has cleaned up.
Placement choosePlacement(const Rebuilder& rebuilder, const fs::path& source, bool move) {
  if (isSymbolicLink(source)) return Placement::Copy;
  switch (rebuilder.linkMode) {
    case LinkMode::Hard: return Placement::HardLink;
    case LinkMode::Symbolic: return isTemporary(source, rebuilder.settings) ? Placement::Copy : Placement::SymbolicLink;
    default: return move ? Placement::Move : Placement::Copy;
  }
}

// Copies the file's content to a staged file and puts it in place. Throws
// std::filesystem::filesystem_error; nothing is left under the destination's
// name unless complete.
void copyStaged(const fs::path& from, const fs::path& to, bool replace) {
  StagedFile staged(to);
  fs::copy_file(from, staged.path());
  staged.commit(replace);
}

// Makes a link at a staged name and puts it in place. Throws
// std::filesystem::filesystem_error.
void linkStaged(const fs::path& from, const fs::path& to, bool hard, bool replace) {
  StagedFile staged(to);
  if (hard) {
    fs::create_hard_link(from, staged.path());
  } else {
    fs::create_symlink(fs::absolute(from), staged.path());
  }
  staged.commit(replace);
}

// Renames from to `to` in one step, without replacing an existing file
// unless replace. False, with the reason in ec, when it cannot.
bool renameInPlace(const fs::path& from, const fs::path& to, bool replace, std::error_code& ec) {
  const int result = replace ? ::rename(from.c_str(), to.c_str())
                             : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result == 0) return true;
  ec = std::error_code(errno, std::generic_category());
  return false;
}

// Removes a source after it was placed; logs and counts a failure. Returns
// whether the source is gone.
bool removePlacedSource(Rebuilder& rebuilder, const fs::path& source) {
  std::error_code ec;
  fs::remove(source, ec);
  if (!ec) return true;
  spdlog::error("can't remove {}", source.string());
  rebuilder.noteWriteFailure();
  return false;
}

// Makes sure the destination's folder exists, noting it in DestinationFiles.
// Throws std::filesystem::filesystem_error.
void makeDestinationFolder(Rebuilder& rebuilder, const fs::path& destinationPath) {
  const fs::path parent = destinationPath.parent_path();
  const std::string folder = destinationKey(parent.string());
  // The destination's listing ignores letter case, the file system does
  // not: a folder "S1" does not stand for "s1".
  std::error_code folderError;
  if (rebuilder.DestinationFiles.count(folder) && fs::exists(parent, folderError)) return;
  if (!parent.empty() && !fs::exists(parent)) fs::create_directories(parent);
  rebuilder.DestinationFiles.insert(folder);
}

// Puts the file in place the chosen way; a hard link that cannot be made
// becomes a copy (with a warning that says why), and so does a move that
// cannot be done in one step. Returns the way it went. Throws
// std::filesystem::filesystem_error.
Placement putInPlace(Placement placement, const fs::path& source, const fs::path& destination, bool replace) {
  if (placement == Placement::HardLink) {
    try {
      linkStaged(source, destination, true, replace);
      return placement;
    } catch (const fs::filesystem_error& e) {
      if (e.code() == std::errc::file_exists) throw;
      spdlog::warn("can't link file from {} to {}: {}; copied instead", source.string(), destination.string(),
                   e.code().message());
      placement = Placement::Copy;
    }
  }
  if (placement == Placement::Move) {
    std::error_code ec;
    if (renameInPlace(source, destination, replace, ec)) return placement;
    if (ec == std::errc::file_exists) throw fs::filesystem_error("rename", source, destination, ec);
    // Another file system, or a source folder that cannot be changed: the
    // file is copied, and removed afterwards where it can be.
    placement = Placement::Copy;
  }
  if (placement == Placement::SymbolicLink) {
    linkStaged(source, destination, false, replace);
  } else {
    copyStaged(source, destination, replace);
  }
  return placement;
}

// What one placement did.
struct PlaceResult {
  bool placed = false;       // the destination holds the file (or the link)
  bool sourceDealt = false;  // delete mode has nothing more to do with the source
};

// Places one file as placeFile does; with replace an existing destination is
// replaced (the new file or link is made beside it and renamed over it).
// With move the source is gone afterwards, except where it must stay: the
// target of a symbolic link, a file of the temporary area, or a source that
// cannot be removed ("can't remove {}").
PlaceResult placeOne(Rebuilder& rebuilder, const fs::path& sourcePath, const fs::path& destinationPath, bool move,
                     bool replace) {
  const char* word = rebuilder.linkMode != LinkMode::None ? "link" : (move ? "move" : "copy");
  PlaceResult result;
  try {
    makeDestinationFolder(rebuilder, destinationPath);
    const Placement asked = choosePlacement(rebuilder, sourcePath, move);
    const Placement done = putInPlace(asked, sourcePath, destinationPath, replace);
    result.placed = true;
    result.sourceDealt = move;
    // A moved file is gone already; a link in the source, a hard-linked file
    // and a file that could not be renamed go now.
    const bool removeNow = move && done != Placement::Move && done != Placement::SymbolicLink &&
                           (asked != Placement::Copy || isSymbolicLink(sourcePath));
    if (removeNow) removePlacedSource(rebuilder, sourcePath);

    std::error_code timeError;
    fs::last_write_time(destinationPath, fs::file_time_type::clock::now(), timeError);
    if (spdlog::should_log(spdlog::level::trace)) {
      const bool linked = done == Placement::HardLink || done == Placement::SymbolicLink;
      const char* how = linked ? "linked" : (done == Placement::Move ? "moved" : "copied");
      spdlog::trace("{} -> {} {}", sourcePath.string(), destinationPath.string(), how);
    }
  } catch (const std::exception&) {
    spdlog::error("can't {} file from {} to {}", word, sourcePath.string(), destinationPath.string());
    rebuilder.noteWriteFailure();
  }
  return result;
}

// Delete mode: removes the given entries from their source archives and the
// loose files not already moved away. Failures are logged; none is fatal.
void removeSources(Rebuilder& rebuilder, std::map<std::string, std::vector<fs::path>>& archiveEntries,
                   std::vector<fs::path>& looseFiles, const std::set<fs::path>& moved) {
  for (auto& [archivePath, entries] : archiveEntries) {
    sortUnique(entries);
    const auto opened = rebuilder.sourceArchives.find(fs::path(archivePath));
    const std::shared_ptr<Archive> archive = opened != rebuilder.sourceArchives.end() && opened->second
                                                 ? opened->second
                                                 : createArchive(fs::path(archivePath));
    // Removing by name would take every entry of a name: an archive holding
    // one name twice is never changed.
    const std::vector<std::string> twice = archive ? archive->getDuplicateNames() : std::vector<std::string>();
    if (!twice.empty()) {
      for (const auto& name : twice) spdlog::warn("{} holds two entries named {}, left as it is", archivePath, name);
      continue;
    }
    if (!archive || !archive->removeFiles(entries, true)) {
      rebuilder.noteWriteFailure();
    } else if (spdlog::should_log(spdlog::level::trace)) {
      for (const auto& entry : entries) spdlog::trace("{} {} removed", archivePath, entry.string());
    }
  }
  sortUnique(looseFiles);
  for (const auto& file : looseFiles) {
    if (moved.count(file)) continue;
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) {
      spdlog::error("can't remove {}", file.string());
      rebuilder.noteWriteFailure();
    } else {
      spdlog::trace("{} removed", file.string());
    }
  }
}

}  // namespace

bool isSameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool Rebuilder::servesItself(const MatchRecord& record) const {
  const bool containerOutput = destinationType != ArchiveType::None && record.kind != ArchiveType::Chd;
  const std::string& source = record.sourceArchivePath.empty() ? record.sourceEntryPath : record.sourceArchivePath;
  const std::string& target = containerOutput ? record.destinationContainer : record.destinationFile;
  if (!isSameFile(fs::path(source), fs::path(target))) return false;
  spdlog::info("{} is also the destination file {}, kept", source, target);
  return true;
}

void Rebuilder::removeDeferredSources(const std::vector<MatchRecord>& records) {
  if (!deleteSources || deferredSources.empty()) return;
  // A deferred source goes when every record that uses it is done now.
  std::map<fs::path, bool> keys;
  for (const MatchRecord& record : records) {
    const fs::path key = fs::path(record.sourceArchivePath) / record.sourceEntryPath;
    if (!deferredSources.count(key)) continue;
    const bool done =
        (record.done || (record.duplicate && providedFiles.count(providedKey(record)) > 0)) && !servesItself(record);
    auto [it, inserted] = keys.emplace(key, done);
    if (!inserted) it->second = it->second && done;
  }
  std::map<std::string, std::vector<fs::path>> archiveEntries;
  std::vector<fs::path> looseFiles;
  for (const MatchRecord& record : records) {
    const fs::path key = fs::path(record.sourceArchivePath) / record.sourceEntryPath;
    const auto it = keys.find(key);
    if (it == keys.end() || !it->second) continue;
    if (record.sourceArchivePath.empty()) {
      // A loose file may be the target of a symbolic link made for another
      // of its records: a link must never be left pointing at nothing.
      if (linkMode != LinkMode::Symbolic) looseFiles.emplace_back(record.sourceEntryPath);
    } else {
      archiveEntries[record.sourceArchivePath].emplace_back(record.sourceEntryPath);
    }
  }
  deferredSources.clear();
  removeSources(*this, archiveEntries, looseFiles, {});
}

bool Rebuilder::placeFile(const fs::path& sourcePath, const fs::path& destinationPath, bool move) {
  return placeOne(*this, sourcePath, destinationPath, move, false).placed;
}

namespace {

// The archive operations of one copy, for entries named by name or by index.
bool copyDirect(Archive& source, PathPairList pairs, const fs::path& target, bool createFolder) {
  return source.copyFiles(std::move(pairs), target, createFolder);
}
bool copyDirect(Archive& source, IndexPairList pairs, const fs::path& target, bool createFolder) {
  return source.copyEntries(std::move(pairs), target, createFolder);
}
bool unpack(Archive& source, PathPairList pairs) { return source.decompressFiles(std::move(pairs)); }
bool unpack(Archive& source, IndexPairList pairs) { return source.decompressEntries(std::move(pairs)); }

// copyArchiveEntries for either kind of pairs.
template <class Pairs>
bool copyEntriesOf(Rebuilder& rebuilder, const std::shared_ptr<Archive>& sourceArchive, const fs::path& targetContainer,
                   Pairs pairs) {
  if (!sourceArchive) return false;
  const fs::path sourcePath = sourceArchive->getPath();
  const bool direct = !rebuilder.rezip && getArchiveExtension(getArchiveType(targetContainer)) ==
                                              getArchiveExtension(getArchiveType(sourcePath));
  if (direct) {
    const std::string folder = destinationKey(targetContainer.parent_path().string());
    std::error_code folderError;
    const bool createFolder =
        !rebuilder.DestinationFiles.count(folder) || !fs::exists(targetContainer.parent_path(), folderError);
    const bool ok = copyDirect(*sourceArchive, std::move(pairs), targetContainer, createFolder);
    if (createFolder && ok) rebuilder.DestinationFiles.insert(folder);
    return ok;
  }

  bool written = false;
  fs::path tmp;
  // No temporary file is made while a stop removes the temporary area.
  std::shared_lock<std::shared_mutex> temporary(rebuilder.temporaryAreaMutex);
  if (rebuilder.temporaryAreaClosed) return false;
  try {
    tmp = Rebuilder::makeTempFolder(sourcePath.stem(), rebuilder.settings);
    Pairs unpacked;
    PathPairList add;
    for (const auto& [entry, name] : pairs) {
      const fs::path staged = tmp / name;
      if (!Rebuilder::isInsideFolder(tmp, staged, false)) {
        spdlog::error("{} leads outside the temporary folder, skipped", name.string());
        return false;
      }
      unpacked.emplace_back(entry, staged);
      add.emplace_back(staged, name);
    }
    if (!fs::create_directories(tmp)) return false;
    bool ok = unpack(*sourceArchive, std::move(unpacked));
    if (ok) {
      const std::shared_ptr<Archive> target = createArchive(targetContainer);
      ok = target && target->compressFilesAs(add);
    }
    written = ok;
    fs::remove_all(tmp);
    return ok;
  } catch (const std::exception&) {
    spdlog::error("can't copy archive entries from {} to {}", sourcePath.string(), targetContainer.string());
    if (!tmp.empty()) {
      std::error_code ec;
      fs::remove_all(tmp, ec);
    }
    return written;
  }
}

}  // namespace

bool Rebuilder::copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const fs::path& targetContainer,
                                   std::vector<PathPair> pairs) {
  return copyEntriesOf(*this, sourceArchive, targetContainer, PathPairList(pairs.begin(), pairs.end()));
}

bool Rebuilder::copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const fs::path& targetContainer,
                                   IndexPairList pairs) {
  return copyEntriesOf(*this, sourceArchive, targetContainer, std::move(pairs));
}

IndexPairList Rebuilder::soundGroupEntries(Archive& archive, std::set<std::uint64_t>& damaged) {
  IndexPairList sound;
  for (std::size_t i = 0; i < groupPairs.size(); ++i) {
    const std::uint64_t index = groupEntryIndices[i];
    const std::shared_ptr<ArchiveEntry> entry = archive.getEntryAt(index);
    if (entry && !entry->checkData()) {
      spdlog::error("{} {} is damaged, skipped", groupSourceArchive, groupPairs[i].first.string());
      noteWriteFailure();
      damaged.insert(index);
      continue;
    }
    sound.emplace_back(index, groupPairs[i].second);
  }
  return sound;
}

void Rebuilder::rebuildContainer(std::vector<MatchRecord>& records) {
  bool ok = true;
  bool failureNoted = false;  // a failed placement counts itself; a skipped group is none
  std::set<fs::path> moved;
  std::set<std::uint64_t> damaged;  // indices of source entries that were not written

  if (!groupPairs.empty()) {
    std::shared_ptr<Archive> archive;
    if (!groupSourceArchive.empty()) {
      const auto opened = sourceArchives.find(fs::path(groupSourceArchive));
      archive = opened != sourceArchives.end() && opened->second ? opened->second
                                                                   : createArchive(fs::path(groupSourceArchive));
    }
    // Entries of a source archive are read by the index that was matched,
    // and only when their data is sound.
    const bool byIndex = archive && groupEntryIndices.size() == groupPairs.size() &&
                         (groupMode == GroupMode::Copy || groupMode == GroupMode::Unpack);
    const IndexPairList sound = byIndex ? soundGroupEntries(*archive, damaged) : IndexPairList();

    switch (groupMode) {
      case GroupMode::Copy:
        if (isSameFile(fs::path(groupSourceArchive), fs::path(groupContainer))) {
          // Rewriting a container from itself would put at risk what it holds.
          spdlog::info("{} is itself the destination of its entries, left as it is", groupContainer);
          ok = false;
          failureNoted = true;
        } else if (byIndex) {
          ok = sound.empty() || copyArchiveEntries(archive, fs::path(groupContainer), sound);
        } else {
          ok = archive && copyArchiveEntries(archive, fs::path(groupContainer), groupPairs);
        }
        break;
      case GroupMode::Pack: {
        // A 7z archive takes one file once per addition: a file that a set
        // holds under several names is added once for each further name.
        std::vector<PathPairList> rounds;
        std::map<fs::path, std::size_t> namesOfFile;  // file -> names given to it so far
        for (const auto& pair : groupPairs) {
          const std::size_t round = namesOfFile[pair.first]++;
          if (round == rounds.size()) rounds.emplace_back();
          rounds[round].push_back(pair);
        }
        for (const auto& round : rounds) {
          const std::shared_ptr<Archive> target = createArchive(fs::path(groupContainer));
          ok = ok && target && target->compressFilesAs(round);
        }
        break;
      }
      case GroupMode::Unpack:
        if (byIndex) {
          ok = sound.empty() || archive->decompressEntries(sound);
        } else {
          ok = archive && archive->decompressFiles(groupPairs);
        }
        break;
      case GroupMode::Place: {
        // A destination found present and different has been backed up and
        // is replaced; any other existing file is refused by the copy.
        std::set<fs::path> replaced;
        for (const std::uint64_t index : groupIndices) {
          if (records[index].state == 2) replaced.insert(fs::path(records[index].destinationFile));
        }
        std::vector<PathPair> pairs = groupPairs;
        sortUnique(pairs);
        // The file may be moved by its last placement only when no later
        // record needs it (a present record can split its records in two
        // groups).
        bool mayMove = deleteSources;
        if (mayMove && !groupIndices.empty() && groupIndices.back() + 1 < records.size()) {
          const MatchRecord& next = records[groupIndices.back() + 1];
          mayMove = !(next.sourceArchivePath.empty() && fs::path(next.sourceEntryPath) == fs::path(groupSourceEntry));
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
          const bool move = ok && mayMove && i + 1 == pairs.size();
          const PlaceResult placed =
              placeOne(*this, pairs[i].first, pairs[i].second, move, replaced.count(pairs[i].second) > 0);
          ok = ok && placed.placed;
          if (ok && placed.sourceDealt) moved.insert(pairs[i].first);
        }
        failureNoted = true;
        break;
      }
      default:
        ok = false;
        break;
    }

    if (!ok && !failureNoted) noteWriteFailure();
    if (ok && spdlog::should_log(spdlog::level::trace)) {
      for (std::size_t i = 0; i < groupPairs.size(); ++i) {
        if (byIndex && damaged.count(groupEntryIndices[i])) continue;
        const auto& [first, second] = groupPairs[i];
        if (groupMode == GroupMode::Copy) {
          spdlog::trace("{} {} -> {} {} copied", groupSourceArchive, first.string(), groupContainer, second.string());
        } else if (groupMode == GroupMode::Unpack) {
          spdlog::trace("{} {} -> {} unpacked", groupSourceArchive, first.string(), second.string());
        } else if (groupMode == GroupMode::Pack) {
          spdlog::trace("{} -> {} {} packed", first.string(), groupContainer, second.string());
        }
      }
    }
  }

  // A duplicate writes nothing: it is done only when the file it wants is in
  // the destination (its first match, which may lie in a later group, was
  // written or found present), else its source would go with nothing in its
  // place.
  for (const std::uint64_t index : groupIndices) {
    MatchRecord& record = records[index];
    if (record.duplicate) continue;
    record.done = (ok && !damaged.count(record.sourceEntryIndex)) || record.state == 1;
    if (record.done) providedFiles.insert(providedKey(record));
  }
  for (const std::uint64_t index : groupIndices) {
    MatchRecord& record = records[index];
    if (record.duplicate) record.done = providedFiles.count(providedKey(record)) > 0;
  }

  if (deleteSources && !groupIndices.empty()) {
    const std::uint64_t last = groupIndices.back();
    const fs::path nextKey = last + 1 < records.size()
                                 ? fs::path(records[last + 1].sourceArchivePath) / records[last + 1].sourceEntryPath
                                 : fs::path();
    // Every source of the walked records, and whether all records that use
    // it were written: a source with a failed or skipped record stays.
    // A source that is itself the destination file it serves stays too.
    std::map<fs::path, bool> keys;
    for (std::int64_t position = static_cast<std::int64_t>(last); position > lastRemovedIndex; --position) {
      const MatchRecord& record = records[static_cast<std::size_t>(position)];
      const fs::path key = fs::path(record.sourceArchivePath) / record.sourceEntryPath;
      const bool removable = record.done && !servesItself(record);
      auto [it, inserted] = keys.emplace(key, removable);
      if (!inserted) it->second = it->second && removable;
      if (record.duplicate && !record.done) deferredSources.insert(key);
    }

    // Entries are read by their index in the archive's listing: an archive
    // is changed only once its last group is written, which also rewrites
    // it once rather than once per group.
    const bool sameArchiveNext = last + 1 < records.size() && !groupSourceArchive.empty() &&
                                 records[last + 1].sourceArchivePath == groupSourceArchive;
    if ((!nextKey.empty() && keys.count(nextKey)) || sameArchiveNext) {
      // The next record uses one of these sources: they are dealt with at a
      // later flush.
    } else {
      std::map<std::string, std::vector<fs::path>> archiveEntries;  // source archive -> entries to remove
      std::vector<fs::path> looseFiles;
      for (std::int64_t position = static_cast<std::int64_t>(last); position > lastRemovedIndex; --position) {
        const MatchRecord& record = records[static_cast<std::size_t>(position)];
        if (!record.done) continue;
        if (!keys[fs::path(record.sourceArchivePath) / record.sourceEntryPath]) continue;
        if (record.sourceArchivePath.empty()) {
          looseFiles.emplace_back(record.sourceEntryPath);
        } else {
          archiveEntries[record.sourceArchivePath].emplace_back(record.sourceEntryPath);
        }
      }
      lastRemovedIndex = static_cast<std::int64_t>(last);
      removeSources(*this, archiveEntries, looseFiles, moved);
    }
  }

  groupIndices.clear();
  groupPairs.clear();
  groupEntryIndices.clear();
}
