// Delete mode: which sources may go once the records they serve are dealt
// with, and their removal from the source folder.
#include <map>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "archive/ArchiveFactory.h"
#include "base/StagedFile.h"
#include "base/TextHelpers.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

bool isSameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool Rebuilder::servesItself(const MatchRecord& record) const {
  const bool containerOutput = destinationType != ArchiveType::None && record.kind != ArchiveType::Chd;
  const std::string& sourcePath = record.sourceArchivePath.empty() ? record.sourceEntryPath : record.sourceArchivePath;
  const std::string& target = containerOutput ? record.destinationContainer : record.destinationFile;
  if (!isSameFile(fs::path(sourcePath), fs::path(target))) return false;
  spdlog::info("{} is also the destination file {}, kept", sourcePath, target);
  return true;
}

void Rebuilder::settleSources(const std::vector<std::uint64_t>& indices, const std::vector<MatchRecord>& records,
                              const std::set<fs::path>& moved) {
  for (const std::uint64_t index : indices) {
    if (const auto positions = ledger.settle(index)) removeSettledSource(*positions, records, moved);
  }
}

std::string Rebuilder::removalKey(const MatchRecord& record) const {
  // A loose file and the links to it go together or not at all.
  if (record.sourceArchivePath.empty()) return ledger.accountOf(pathKey(record.sourceEntryPath));
  return pathKey((fs::path(record.sourceArchivePath) / record.sourceEntryPath).string());
}

void Rebuilder::removeSettledSource(const std::vector<std::uint64_t>& positions, const std::vector<MatchRecord>& records,
                                    const std::set<fs::path>& moved) {
  // Each entry (or loose file) goes when every record that uses it is done;
  // one with a failed or skipped record stays, and so does one that is itself
  // the destination file it serves. A duplicate whose file is not written
  // yet is looked at again after the last group.
  std::map<std::string, bool> removable;  // entry key -> may go
  for (const std::uint64_t position : positions) {
    const MatchRecord& record = records[position];
    const std::string key = removalKey(record);
    const bool goes = record.done && !servesItself(record);
    auto [it, inserted] = removable.emplace(key, goes);
    if (!inserted) it->second = it->second && goes;
    if (record.duplicate && !record.done) {
      std::lock_guard lock(deferredSourcesMutex);
      run.deferredSources.insert(pathKey((fs::path(record.sourceArchivePath) / record.sourceEntryPath).string()));
    }
  }
  bool queued = false;
  {
    std::lock_guard lock(removalsMutex);
    for (const std::uint64_t position : positions) {
      const MatchRecord& record = records[position];
      if (!removable[removalKey(record)]) continue;
      if (record.sourceArchivePath.empty()) {
        if (moved.count(fs::path(record.sourceEntryPath))) continue;
        run.pendingLooseFiles.emplace_back(record.sourceEntryPath);
      } else {
        run.pendingArchiveEntries[record.sourceArchivePath].emplace_back(record.sourceEntryPath);
      }
      queued = true;
    }
    if (queued) ++run.pendingSources;
    queued = run.pendingSources >= kRemovalBatch;
  }
  if (queued) flushRemovals();
}

void Rebuilder::flushRemovals() {
  std::map<std::string, std::vector<fs::path>> archiveEntries;
  std::vector<fs::path> looseFiles;
  {
    std::lock_guard lock(removalsMutex);
    archiveEntries.swap(run.pendingArchiveEntries);
    looseFiles.swap(run.pendingLooseFiles);
    run.pendingSources = 0;
  }
  if (archiveEntries.empty() && looseFiles.empty()) return;
  // What these sources served must be on disk for good before they go.
  if (!flushFileSystem(destination)) {
    spdlog::error("can't flush {}: the sources of what was written there stay", destination.string());
    noteWriteFailure();
    return;
  }
  removeSources(archiveEntries, looseFiles, {});
}

void Rebuilder::removeSources(std::map<std::string, std::vector<fs::path>>& archiveEntries,
                              std::vector<fs::path>& looseFiles, const std::set<fs::path>& moved) {
  for (auto& [archivePath, entries] : archiveEntries) {
    sortUnique(entries);
    const std::shared_ptr<Archive> archive = sourceArchiveOf(archivePath);
    std::lock_guard lock(lockFor(archivePath));
    // Removing by name would take every entry of a name: an archive holding
    // one name twice is never changed.
    const std::vector<std::string> twice = archive ? archive->getDuplicateNames() : std::vector<std::string>();
    if (!twice.empty()) {
      for (const auto& name : twice) spdlog::warn("{} holds two entries named {}, left as it is", archivePath, name);
      continue;
    }
    if (!archive || !archive->removeFiles(entries, true)) {
      noteWriteFailure();
    } else if (spdlog::should_log(spdlog::level::trace)) {
      for (const auto& entry : entries) spdlog::trace("{} {} removed", archivePath, entry.string());
    }
  }
  sortUnique(looseFiles);
  for (const auto& file : looseFiles) {
    if (!moved.count(file)) removeSourceFile(file);
  }
}

bool Rebuilder::removeSourceFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) {
    spdlog::error("can't remove {}", file.string());
    noteWriteFailure();
    return false;
  }
  spdlog::trace("{} removed", file.string());
  return true;
}

void Rebuilder::removeDeferredSources(const std::vector<MatchRecord>& records) {
  if (!deleteSources || run.deferredSources.empty()) return;
  // A deferred source goes when every record that uses it is done now.
  std::map<std::string, bool> keys;
  for (const MatchRecord& record : records) {
    const std::string key = pathKey((fs::path(record.sourceArchivePath) / record.sourceEntryPath).string());
    if (!run.deferredSources.count(key)) continue;
    const bool done =
        (record.done || (record.duplicate && run.providedFiles.contains(providedKey(record)))) && !servesItself(record);
    auto [it, inserted] = keys.emplace(key, done);
    if (!inserted) it->second = it->second && done;
  }
  std::map<std::string, std::vector<fs::path>> archiveEntries;
  std::vector<fs::path> looseFiles;
  for (const MatchRecord& record : records) {
    const auto it = keys.find(pathKey((fs::path(record.sourceArchivePath) / record.sourceEntryPath).string()));
    if (it == keys.end() || !it->second) continue;
    if (record.sourceArchivePath.empty()) {
      // A loose file may be the target of a symbolic link made for another
      // of its records: a link must never be left pointing at nothing.
      if (linkMode != LinkMode::Symbolic) looseFiles.emplace_back(record.sourceEntryPath);
    } else {
      archiveEntries[record.sourceArchivePath].emplace_back(record.sourceEntryPath);
    }
  }
  run.deferredSources.clear();
  {
    std::lock_guard lock(removalsMutex);
    for (auto& [archive, entries] : archiveEntries) {
      auto& pending = run.pendingArchiveEntries[archive];
      pending.insert(pending.end(), entries.begin(), entries.end());
    }
    run.pendingLooseFiles.insert(run.pendingLooseFiles.end(), looseFiles.begin(), looseFiles.end());
  }
  flushRemovals();
}
