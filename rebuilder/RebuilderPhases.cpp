// The phases of a rebuild run, in the order runPhases calls them: analyse
// the source, check the destination, optimise, choose the whole-archive
// copies, keep the records that remain to write, sort and count them, copy
// the archives, remove the redundant ones, write the records.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/FolderWalk.h"
#include "base/StagedFile.h"
#include "base/TextHelpers.h"
#include "rebuilder/Rebuilder.h"
#include "rebuilder/SortByKey.h"

namespace fs = std::filesystem;

namespace {

std::string keyOf(const fs::path& path) { return pathKey(path.native()); }

// A file with a temporary name in the source is what an interrupted run
// left beside an archive it changed: never analysed, and removed in delete
// mode (the run then holds the source alone).
void dropLeftover(const fs::directory_entry& entry, bool remove) {
  if (!remove) return;
  std::error_code ec;
  fs::remove(entry.path(), ec);
  if (!ec) spdlog::info("{} was left by an interrupted run, removed", entry.path().string());
}

// Lists the source folder: files into `files`, folders into `folders` (a
// folder before the folders inside it). With recursive the walk descends
// into subfolders (symbolic links to folders are noted, not followed). A
// folder that cannot be read is logged ("can't read {}") and passed over.
// Files with a temporary name are left out (and removed with
// removeLeftovers).
void listSource(const fs::path& folder, bool recursive, bool removeLeftovers, CancelHandler& cancelHandler,
                std::vector<fs::directory_entry>& files,
                const std::function<void(const std::string&)>& noteFolder) {
  walkFolder(
      folder,
      [&](const fs::directory_entry& entry) {
        if (cancelHandler.isCancelled()) return WalkStep::Stop;
        std::error_code statusError;
        if (entry.is_directory(statusError)) {
          noteFolder(entry.path().string());
          return recursive && !entry.is_symlink(statusError) ? WalkStep::Descend : WalkStep::Next;
        }
        if (isTemporaryName(entry.path().filename().string())) {
          dropLeftover(entry, removeLeftovers);
        } else {
          files.push_back(entry);
        }
        return WalkStep::Next;
      },
      [](const fs::path& unread) { spdlog::error("can't read {}", unread.string()); });
}

}  // namespace

void Rebuilder::analyzeSource(WorkerPool& pool) {
  spdlog::info("analyzing rebuilder source: {}, please be patient", source.string());
  std::vector<fs::directory_entry> sourceFiles;
  listSource(source, recursive, deleteSources, *cancelHandler, sourceFiles, [this](const std::string& folder) {
    std::lock_guard<std::mutex> lock(cleanupMutex);
    run.sourceSubfolders.push_back(folder);
  });
  run.linkedSources = SourceLedger::linkedFiles(sourceFiles);
  progressBar->start(sourceFiles.size());
  pool.run(
      sourceFiles.size(), [this, &sourceFiles](std::size_t i) { analyzeSourceFileThread(this, sourceFiles[i]); },
      [this] { return cancelHandler->isCancelled(); });
}

void Rebuilder::checkDestination(WorkerPool& pool) {
  spdlog::info("analyzing rebuilder destination: {}, please be patient", destination.string());
  scanDestination(destination, run.DestinationFiles, [this](std::uint64_t count, const fs::path&) {
    progressBar->message(std::to_string(count) + " destination files collected\r");
  });
  if (run.DestinationFiles.empty() || cancelHandler->isCancelled()) return;
  progressBar->start(run.matchRecords.size());
  // The records of one container are checked together, so that it is read
  // once; every plain file and CHD image on its own.
  std::vector<std::vector<MatchRecord*>> containers;
  std::vector<MatchRecord*> files;
  PathKeyMap<std::size_t> containerJobs;
  for (MatchRecord& record : run.matchRecords) {
    if (destinationType == ArchiveType::None || record.kind == ArchiveType::Chd) {
      files.push_back(&record);
      continue;
    }
    const auto [job, added] = containerJobs.try_emplace(pathKey(record.destinationContainer), containers.size());
    if (added) containers.emplace_back();
    containers[job->second].push_back(&record);
  }
  pool.run(
      containers.size() + files.size(),
      [&](std::size_t i) {
        if (i < containers.size()) {
          checkDestinationContainerThread(this, containers[i]);
        } else {
          checkDestinationFileThread(this, files[i - containers.size()]);
        }
      },
      [this] { return cancelHandler->isCancelled(); });
  if (!cancelHandler->isCancelled()) removeLinkedContainers();
}

void Rebuilder::optimize() {
  // A set that some archive provides whole is no partial use.
  progressBar->setIndeterminate(true, "optimizing");
  spdlog::info("optimizing");
  for (auto& [archive, keys] : run.PartialArchiveUses) {
    std::erase_if(keys, [this](const std::string& key) { return run.WholeArchiveNames.count(key) > 0; });
  }
}

bool Rebuilder::isContainerPresent(std::string_view containerKey) const {
  if (run.CheckedContainers.count(containerKey)) return true;
  if (run.DestinationFiles.count(toLower(std::string(containerKey)))) return true;
  std::error_code ec;
  return fs::exists(fs::path(containerKey), ec) || ec;
}

void Rebuilder::selectWholeArchiveCopies() {
  // A container that already exists in the destination is never the target
  // of a whole copy: the copy would refuse it and the set would not be
  // written. An archive with such a container is written file by file for
  // every set it serves.
  CopyPlan& plan = run.plan;
  for (const auto& [archive, pairs] : run.WholeArchiveCandidates) {
    const auto partial = run.PartialArchiveUses.find(archive);
    if (partial != run.PartialArchiveUses.end() && !partial->second.empty()) continue;
    const bool blocked = std::any_of(pairs.begin(), pairs.end(), [&](const PathPair& pair) {
      const PathKeyView container(pair.second.native());
      return !plan.chosenContainers.count(container.view()) && isContainerPresent(container.view());
    });
    if (blocked) continue;
    for (const auto& pair : pairs) {
      if (plan.chosenContainers.insert(keyOf(pair.second)).second) {
        plan.copyList.push_back(pair);
      } else {
        plan.redundantArchives[pair.first.string()].push_back(pair.second);
      }
      plan.servedArchives.insert(keyOf(pair.first));
    }
  }
  // The copies of one archive follow each other, so that the last of them may
  // move it.
  sortByKey(plan.copyList, [](const PathPair& pair) { return keyOf(pair.first); });
}

void Rebuilder::keepRecords() {
  const CopyPlan& plan = run.plan;
  // Files whose first match stays to be written (or found present): a
  // duplicate of one of them is no substitute, it would write the file twice
  // and count it twice.
  PathKeySet keptFirstMatches;
  if (!plan.servedArchives.empty()) {
    for (const MatchRecord& record : run.matchRecords) {
      if (!record.duplicate && !plan.servedArchives.count(PathKeyView(record.sourceArchivePath).view())) {
        keptFirstMatches.insert(pathKey(record.destinationFile));
      }
    }
  }
  // The records that the file-by-file writing gets: what whole copies do not
  // provide. They leave matchRecords; of the others, what they provide once
  // their container is copied is kept.
  PathKeySet promotedFiles;
  std::vector<std::size_t> copiedRecords;  // positions in matchRecords
  run.records.reserve(run.matchRecords.size());
  for (std::size_t position = 0; position < run.matchRecords.size(); ++position) {
    MatchRecord& record = run.matchRecords[position];
    bool retained = true;
    // A match of a served archive for a set whose container no copy writes is
    // not served by the copies: a duplicate of it in a candidate archive is
    // made the first one (below) and is counted instead.
    bool served = false;
    const PathKeyView container(record.destinationContainer);
    const bool chosen = !plan.chosenContainers.empty() && plan.chosenContainers.count(container.view()) > 0;
    if (!plan.servedArchives.empty()) {
      const PathKeyView file(record.destinationFile);
      if (plan.servedArchives.count(PathKeyView(record.sourceArchivePath).view())) {
        retained = false;
        served = chosen;
        if (!record.duplicate && served) ++run.counts.served;
      } else if (record.duplicate && run.WholeArchiveCandidates.count(record.sourceArchivePath) &&
                 !promotedFiles.count(file.view()) && !keptFirstMatches.count(file.view()) && !chosen) {
        // Its first match was in an archive that is copied whole, but not
        // into this file's container; this one now has to write the file.
        promotedFiles.insert(file.str());
        record.duplicate = false;
      }
    }
    if (!record.duplicate && (retained || served)) ++run.counts.unique;
    const bool copied = !record.destinationContainer.empty() && chosen;
    if (retained && !copied) {
      run.records.push_back(std::move(record));
      continue;
    }
    if (retained && !record.duplicate) ++run.counts.served;
    if (copied) copiedRecords.push_back(position);
  }
  noteProvidedByCopies(copiedRecords);
  run.matchRecords = {};
}

void Rebuilder::noteProvidedByCopies(const std::vector<std::size_t>& copiedRecords) {
  // Only a duplicate still to be written asks what the copies provide.
  std::unordered_set<std::string_view> wanted;
  for (const MatchRecord& record : run.records) {
    if (record.duplicate) wanted.insert(record.destinationFile);
  }
  if (wanted.empty()) return;
  for (const std::size_t position : copiedRecords) {
    const MatchRecord& record = run.matchRecords[position];
    if (!wanted.count(record.destinationFile)) continue;
    run.providedByCopies.emplace_back(pathKey(record.destinationContainer), providedKey(record));
  }
}

void Rebuilder::sortAndCount() {
  sortByKey(run.records, [](const MatchRecord& record) { return recordSortKey(record); });
  RunCounts& counts = run.counts;
  for (const MatchRecord& record : run.records) {
    if (record.duplicate) continue;
    if (record.state == RecordState::Present) {
      ++counts.present;
      continue;
    }
    if (record.state == RecordState::Replace) ++counts.replace;
    ++(record.kind == ArchiveType::Chd ? counts.chds : counts.roms);
  }
  spdlog::info("{} unique matches found", counts.unique);
  spdlog::info("{} archives with {} matches can be fully copied", run.plan.copyList.size(), counts.served);
  spdlog::info("{} roms, {} chds will be rebuilt", counts.roms, counts.chds);
  spdlog::info("{} files already exist; {} files will be replaced", counts.present, counts.replace);
}

void Rebuilder::copyWholeArchivesPhase(WorkerPool& pool) {
  // In delete mode the last copy of an archive moves it.
  if (!run.plan.copyList.empty()) {
    spdlog::info("copying archives, please be patient");
    progressBar->start(run.plan.copyList.size());
    run.writtenContainers = copyWholeArchives(run.plan.copyList, pool);
  }
  // What the whole copies wrote is in the destination: a duplicate of one of
  // their files may give up its source.
  for (auto& [container, provided] : run.providedByCopies) {
    if (run.writtenContainers.count(container)) run.providedFiles.insert(std::move(provided));
  }
  run.providedByCopies.clear();
}

void Rebuilder::removeRedundantArchives() {
  // An archive whose set another whole copy wrote goes in delete mode, but
  // only once that copy is really there, and on disk for good.
  auto& redundant = run.plan.redundantArchives;
  if (!deleteSources || redundant.empty()) return;
  if (!flushFileSystem(destination)) {
    spdlog::error("can't flush {}: the sources of what was written there stay", destination.string());
    noteWriteFailure();
    return;
  }
  for (const auto& [archiveText, containers] : redundant) {
    const fs::path archive(archiveText);
    const bool provided = std::all_of(containers.begin(), containers.end(), [&](const fs::path& container) {
      return run.writtenContainers.count(keyOf(container)) > 0;
    });
    const bool itself = std::any_of(containers.begin(), containers.end(),
                                    [&](const fs::path& container) { return isSameFile(archive, container); });
    if (!provided) {
      spdlog::error("can't remove {}: its copy was not written", archive.string());
      noteWriteFailure();
    } else if (itself) {
      spdlog::info("{} is also a destination file, kept", archive.string());
    } else {
      removeSourceFile(archive);
    }
    if (cancelHandler->isCancelled()) return;
  }
}

void Rebuilder::writeRecordsPhase(WorkerPool& pool) {
  // One destination container per worker at a time.
  if (run.records.empty()) return;
  const bool counted = run.counts.roms > 0 || run.counts.chds > 0;
  if (counted) {
    spdlog::info("rebuilding files, please be patient");
    progressBar->start(run.records.size());
  }
  writeRecords(run.records, pool, counted);
}
