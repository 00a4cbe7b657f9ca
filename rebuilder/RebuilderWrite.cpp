// Writing sets: placing single files (copy, move, links), copying entries
// between archives and writing one group of match records, with the removal
// of used sources in delete mode.
#include <cerrno>
#include <exception>
#include <map>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"
#include "archive/ArchiveFactory.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// A name beside path for writing its replacement before it is renamed over.
fs::path replacementPath(const fs::path& path) {
  std::string name = ".";
  name += path.filename().string();
  name += ".rebuilder-new";
  return path.parent_path() / name;
}

// Whether path lies in the run's temporary area, which the clean-up removes.
bool isTemporary(const fs::path& path, const std::shared_ptr<Settings>& settings) {
  for (const char* key : {"Rebuilder/TempFolder", "Rebuilder/TempFolderDefault"}) {
    const std::string base = settings->get(key);
    if (!base.empty() && Rebuilder::isInsideFolder(fs::path(base) / "_rebuilder_", path, false)) return true;
  }
  return false;
}

// Renames from over to, copying when they lie on different file systems:
// the copy is made beside `to` and renamed over it, and from is removed only
// once the copy is complete. Throws std::filesystem::filesystem_error.
void moveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) throw fs::filesystem_error("rename", from, to, ec);
  const fs::path staged = replacementPath(to);
  fs::copy_file(from, staged, fs::copy_options::overwrite_existing);
  try {
    fs::rename(staged, to);
  } catch (...) {
    fs::remove(staged, ec);
    throw;
  }
  fs::remove(from);
}

// Places one file as placeFile does; with replace an existing destination is
// replaced (the new file or link is made beside it and renamed over it).
bool placeOne(Rebuilder& rebuilder, const fs::path& sourcePath, const fs::path& destinationPath, bool move,
              bool replace) {
  const LinkMode linkMode = rebuilder.linkMode;
  const char* word = linkMode != LinkMode::None ? "link" : (move ? "move" : "copy");
  try {
    const fs::path parent = destinationPath.parent_path();
    const fs::path folder(toLower(parent.string()));
    // The destination's listing ignores letter case, the file system does
    // not: a folder "S1" does not stand for "s1".
    std::error_code folderError;
    if (!rebuilder.DestinationFiles.count(folder) || !fs::exists(parent, folderError)) {
      if (!parent.empty() && !fs::exists(parent)) {
        if (!fs::create_directories(parent)) return false;
      }
      rebuilder.DestinationFiles.insert(folder);
    }

    bool linked = false;
    // A link into the temporary area would point at nothing once the run
    // has cleaned up: such a file is copied instead.
    const bool symbolic = linkMode == LinkMode::Symbolic && !isTemporary(sourcePath, rebuilder.settings);
    const fs::path target = replace ? replacementPath(destinationPath) : destinationPath;
    if (replace) {
      std::error_code ec;
      fs::remove(target, ec);
    }
    if (linkMode == LinkMode::Hard) {
      fs::create_hard_link(sourcePath, target);
      linked = true;
    } else if (symbolic) {
      fs::create_symlink(fs::absolute(sourcePath), target);
      linked = true;
    } else if (move && linkMode == LinkMode::None) {
      // Like a copy, a move never replaces a file it was not asked to
      // replace: that file has no backup (another record of this run may
      // have just written it).
      std::error_code existsError;
      if (!replace && fs::exists(fs::symlink_status(target, existsError))) {
        throw fs::filesystem_error("rename", sourcePath, target, std::make_error_code(std::errc::file_exists));
      }
      moveFile(sourcePath, target);
    } else {
      if (!fs::copy_file(sourcePath, target, fs::copy_options::none)) {
        throw fs::filesystem_error("copy_file", sourcePath, target, std::make_error_code(std::errc::file_exists));
      }
    }
    if (replace) {
      try {
        fs::rename(target, destinationPath);
      } catch (...) {
        std::error_code ec;
        fs::remove(target, ec);
        throw;
      }
    }
    if (linked && move && linkMode == LinkMode::Hard) fs::remove(sourcePath);

    std::error_code timeError;
    fs::last_write_time(destinationPath, fs::file_time_type::clock::now(), timeError);
    if (spdlog::should_log(spdlog::level::trace)) {
      // A file of the temporary area is copied, not linked, and says so.
      const char* done = linked ? "linked" : (move && linkMode == LinkMode::None ? "moved" : "copied");
      spdlog::trace("{} -> {} {}", sourcePath.string(), destinationPath.string(), done);
    }
    return true;
  } catch (const std::exception&) {
    spdlog::error("can't {} file from {} to {}", word, sourcePath.string(), destinationPath.string());
    rebuilder.noteWriteFailure();
    return false;
  }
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
    if (archive && archive->removeFiles(entries, true) && spdlog::should_log(spdlog::level::trace)) {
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
    } else {
      spdlog::trace("{} removed", file.string());
    }
  }
}

}  // namespace

void Rebuilder::removeDeferredSources(const std::vector<MatchRecord>& records) {
  if (!deleteSources || deferredSources.empty()) return;
  // A deferred source goes when every record that uses it is done now.
  std::map<fs::path, bool> keys;
  for (const MatchRecord& record : records) {
    const fs::path key = fs::path(record.sourceArchivePath) / record.sourceEntryPath;
    if (!deferredSources.count(key)) continue;
    const bool done = record.done || (record.duplicate && providedFiles.count(providedKey(record)) > 0);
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
  return placeOne(*this, sourcePath, destinationPath, move, false);
}

bool Rebuilder::copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const fs::path& targetContainer,
                                   std::vector<PathPair> pairs) {
  if (!sourceArchive) return false;
  const fs::path sourcePath = sourceArchive->getPath();
  const bool direct = !rezip && getArchiveExtension(getArchiveType(targetContainer)) ==
                                    getArchiveExtension(getArchiveType(sourcePath));
  if (direct) {
    const fs::path folder(toLower(targetContainer.parent_path().string()));
    std::error_code folderError;
    const bool createFolder = !DestinationFiles.count(folder) || !fs::exists(targetContainer.parent_path(), folderError);
    const bool ok = sourceArchive->copyFiles(pairs, targetContainer, createFolder);
    if (createFolder && ok) DestinationFiles.insert(folder);
    return ok;
  }

  bool ok = false;
  bool written = false;
  fs::path tmp;
  // No temporary file is made while a stop removes the temporary area.
  std::shared_lock<std::shared_mutex> temporary(temporaryAreaMutex);
  if (temporaryAreaClosed) return false;
  try {
    tmp = makeTempFolder(sourcePath.stem(), settings);
    PathPairList unpack;
    PathPairList add;
    for (const auto& [entry, name] : pairs) {
      const fs::path staged = tmp / name;
      if (!isInsideFolder(tmp, staged, false)) {
        spdlog::error("{} leads outside the temporary folder, skipped", name.string());
        return false;
      }
      unpack.emplace_back(entry, staged);
      add.emplace_back(staged, name);
    }
    if (!fs::create_directories(tmp)) return false;
    ok = sourceArchive->decompressFiles(unpack);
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

void Rebuilder::rebuildContainer(std::vector<MatchRecord>& records) {
  bool ok = true;
  std::set<fs::path> moved;

  if (!groupPairs.empty()) {
    std::shared_ptr<Archive> archive;
    if (!groupSourceArchive.empty()) {
      const auto opened = sourceArchives.find(fs::path(groupSourceArchive));
      archive = opened != sourceArchives.end() && opened->second ? opened->second
                                                                   : createArchive(fs::path(groupSourceArchive));
    }

    switch (groupMode) {
      case GroupMode::Copy:
        ok = archive && copyArchiveEntries(archive, fs::path(groupContainer), groupPairs);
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
        ok = archive && archive->decompressFiles(groupPairs);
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
          const bool placed = placeOne(*this, pairs[i].first, pairs[i].second, move, replaced.count(pairs[i].second) > 0);
          ok = ok && placed;
          if (ok && move) moved.insert(pairs[i].first);
        }
        break;
      }
      default:
        ok = false;
        break;
    }

    if (ok && spdlog::should_log(spdlog::level::trace)) {
      for (const auto& [first, second] : groupPairs) {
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
    record.done = ok || record.state == 1;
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
    std::map<fs::path, bool> keys;
    for (std::int64_t position = static_cast<std::int64_t>(last); position > lastRemovedIndex; --position) {
      const MatchRecord& record = records[static_cast<std::size_t>(position)];
      const fs::path key = fs::path(record.sourceArchivePath) / record.sourceEntryPath;
      auto [it, inserted] = keys.emplace(key, record.done);
      if (!inserted) it->second = it->second && record.done;
      if (record.duplicate && !record.done) deferredSources.insert(key);
    }

    if (!nextKey.empty() && keys.count(nextKey)) {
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
}
