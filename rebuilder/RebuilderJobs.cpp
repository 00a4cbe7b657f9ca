// The writing phases of the run on the worker pool: whole-archive copies,
// one source archive per job, and the records written file by file, one
// destination container (or, for plain files, one source) per job, so that
// no two workers ever write one container or use one source at once.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

bool containerOutputOf(const Rebuilder& rebuilder, const MatchRecord& record) {
  return rebuilder.destinationType != ArchiveType::None && record.kind != ArchiveType::Chd;
}

GroupMode modeOf(bool containerOutput, const MatchRecord& record) {
  const bool loose = record.sourceArchivePath.empty();
  if (containerOutput) return loose ? GroupMode::Pack : GroupMode::Copy;
  return loose ? GroupMode::Place : GroupMode::Unpack;
}

}  // namespace

std::vector<Rebuilder::WriteJob> Rebuilder::planWriteJobs(const std::vector<MatchRecord>& records) const {
  std::vector<WriteJob> jobs;
  PathKeyMap<std::size_t> jobOf;  // container, or source for plain files -> job
  std::size_t job = 0;
  for (std::uint64_t position = 0; position < records.size(); ++position) {
    const MatchRecord& record = records[position];
    const bool containerOutput = containerOutputOf(*this, record);
    // Records come by source: a record for the container of the one before
    // belongs to the same job, without a look-up.
    const bool sameJob = position > 0 && containerOutput && containerOutputOf(*this, records[position - 1]) &&
                         record.destinationContainer == records[position - 1].destinationContainer;
    if (!sameJob) {
      const std::string key = containerOutput ? "container\n" + pathKey(record.destinationContainer)
                                              : "source\n" + SourceLedger::sourceOf(record);
      const auto [found, added] = jobOf.try_emplace(key, jobs.size());
      if (added) jobs.emplace_back();
      job = found->second;
    }
    WriteJob& groups = jobs[job];
    const GroupMode mode = modeOf(containerOutput, record);
    // The records of one source archive, or the loose files, that follow each
    // other in the container's (or the source's) order form one group.
    const bool joins = !groups.empty() && groups.back().mode == mode &&
                       groups.back().sourceArchive == record.sourceArchivePath &&
                       (mode != GroupMode::Place || groups.back().sourceEntry == record.sourceEntryPath);
    if (!joins) {
      groups.emplace_back();
      groups.back().mode = mode;
      groups.back().sourceArchive = record.sourceArchivePath;
      groups.back().container = record.destinationContainer;
    }
    groups.back().sourceEntry = record.sourceEntryPath;
    groups.back().indices.push_back(position);
  }
  return jobs;
}

void Rebuilder::runWriteJob(const WriteJob& job, std::vector<MatchRecord>& records, bool counted) {
  for (const WriteGroup& planned : job) {
    if (cancelHandler->isCancelled()) return;
    WriteGroup group = planned;
    group.indices.clear();
    std::vector<std::uint64_t> skipped;
    for (const std::uint64_t position : planned.indices) {
      MatchRecord& record = records[position];
      // A duplicate writes nothing, so it replaces nothing: only the record
      // that writes the file backs up what it replaces.
      if (record.state == RecordState::Replace && !record.duplicate && !backupDestinationFile(record)) {
        noteWriteFailure();
        record.done = false;
        skipped.push_back(position);
        continue;
      }
      group.indices.push_back(position);
      if (record.state == RecordState::Present || record.duplicate) continue;
      const bool containerOutput = group.mode == GroupMode::Copy || group.mode == GroupMode::Pack;
      group.entryIndices.push_back(record.sourceEntryIndex);
      group.pairs.emplace_back(fs::path(record.sourceEntryPath),
                               fs::path(containerOutput ? record.itemName : record.destinationFile));
    }
    writeGroup(group, records);
    if (deleteSources) settleSources(skipped, records, {});
    if (counted) {
      for (std::size_t i = 0; i < planned.indices.size(); ++i) progressBar->step("rebuilding files");
    }
  }
}

void Rebuilder::writeRecords(std::vector<MatchRecord>& records, WorkerPool& pool, bool counted) {
  if (deleteSources) ledger.reset(records, run.linkedSources);
  const std::vector<WriteJob> jobs = planWriteJobs(records);
  pool.run(
      jobs.size(),
      [&](std::size_t i) {
        try {
          runWriteJob(jobs[i], records, counted);
        } catch (const std::exception& e) {
          // A worker must not end the process: the job's records stay not done.
          spdlog::error("can't write {}: {}", jobs[i].front().container, e.what());
          noteWriteFailure();
        }
      },
      [this] { return cancelHandler->isCancelled(); });
  flushRemovals();
}

PathKeySet Rebuilder::copyWholeArchives(const std::vector<PathPair>& copyList, WorkerPool& pool) {
  // The copies of one source archive are one job: in delete mode its last
  // copy moves it.
  std::vector<std::pair<std::size_t, std::size_t>> jobs;  // [first, last) in copyList
  for (std::size_t i = 0; i < copyList.size(); ++i) {
    if (i == 0 || pathKey(copyList[i].first.native()) != pathKey(copyList[i - 1].first.native())) {
      jobs.emplace_back(i, i);
    }
    jobs.back().second = i + 1;
  }
  PathKeySet written;
  std::mutex writtenMutex;
  pool.run(
      jobs.size(),
      [&](std::size_t job) {
        for (std::size_t i = jobs[job].first; i < jobs[job].second; ++i) {
          const auto& [archive, container] = copyList[i];
          // A file that a link in the source also names stays for the link.
          const bool move = deleteSources && i + 1 == jobs[job].second &&
                            run.linkedSources.count(pathKey(archive.native())) == 0;
          if (placeFile(archive, container, move)) {
            std::lock_guard lock(writtenMutex);
            written.insert(pathKey(container.native()));
          }
          progressBar->step("copying archives");
        }
      },
      [this] { return cancelHandler->isCancelled(); });
  return written;
}
