// The destination check: what the destination already holds, and for each
// match whether its file is absent, present and equal, or present and
// different.
#include <exception>
#include <vector>

#include <spdlog/spdlog.h>

#include "archive/ArchiveEntryChd.h"
#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveFactory.h"
#include "base/FolderWalk.h"
#include "base/StagedFile.h"
#include "base/TextHelpers.h"
#include "model/MachineView.h"
#include "model/Rom.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// The SHA-1 the data file gives for the record's rom, found through the
// wanted-file maps; empty when it gives none or the rom is not found.
std::string wantedRomSha1(const Rebuilder& rebuilder, const MatchRecord& record) {
  const auto wanted = rebuilder.WantedByCrc.find(record.crc32);
  if (wanted == rebuilder.WantedByCrc.end()) return {};
  for (const MatchTarget& target : wanted->second) {
    if (target.itemName != record.itemName) continue;
    if (target.view->getKeyPrefix() + target.view->getName() == record.machineKey) return target.sha1;
  }
  return {};
}

}  // namespace

bool Rebuilder::isReplaceableLink(const fs::directory_entry& entry) const {
  std::error_code ec;
  if (!entry.is_symlink(ec)) return false;
  const fs::path resolved = fs::canonical(entry.path(), ec);
  if (ec) return true;  // a link to nothing holds nothing
  // Links into the source are what a linking run made; they are no copy
  // once the run copies, and nothing at all once delete mode removes their
  // targets.
  if (linkMode == LinkMode::Symbolic && !deleteSources) return false;
  const fs::path sourceFolder = fs::weakly_canonical(source, ec);
  return !ec && isInsideFolder(sourceFolder, resolved, false);
}

std::string destinationKey(const std::string& path) { return toLower(pathKey(path)); }

void Rebuilder::scanDestination(const fs::path& folder, PathKeySet& files,
                                const std::function<void(std::uint64_t, const fs::path&)>& callback) {
  files.clear();
  run.ReplaceableLinks.clear();
  std::uint64_t count = 0;
  walkFolder(
      folder,
      [&](const fs::directory_entry& entry) {
        std::error_code statusError;
        if (isTemporaryName(entry.path().filename().string()) && !entry.is_directory(statusError)) {
          // A stop or a kill left it; this run holds the destination alone.
          std::error_code removeError;
          fs::remove(entry.path(), removeError);
          if (!removeError) {
            spdlog::info("{} was left by an interrupted run, removed", entry.path().string());
            return WalkStep::Next;
          }
        }
        ++count;
        std::string lowered = destinationKey(entry.path().string());
        if (isReplaceableLink(entry)) run.ReplaceableLinks.insert(lowered);
        files.insert(std::move(lowered));
        if (callback) callback(count, entry.path());
        const bool folderToWalk = entry.is_directory(statusError) && !entry.is_symlink(statusError);
        return folderToWalk ? WalkStep::Descend : WalkStep::Next;
      },
      [&](const fs::path& unread) {
        // A destination that is not there yet has nothing to read.
        if (unread != folder || fs::exists(folder)) spdlog::error("can't read {}", unread.string());
      });
}

std::shared_ptr<ArchiveEntry> Rebuilder::getDestinationArchive(const MatchRecord& record, const fs::path& container) {
  std::lock_guard<std::mutex> lock(destinationArchivesMutex);
  auto cached = run.destinationArchives.find(container);
  if (cached == run.destinationArchives.end()) {
    std::shared_ptr<Archive> archive = createArchive(container);
    // A container that is there but cannot be read is kept whole in the
    // backup and written anew (see backupDestinationFile).
    if (archive && !archive->load()) {
      run.UnreadableContainers.insert(pathKey(container.string()));
      archive.reset();
    }
    cached = run.destinationArchives.emplace(container, std::move(archive)).first;
  }
  if (!cached->second) return nullptr;
  return cached->second->getEntry(fs::path(record.itemName));
}

bool Rebuilder::isUnreadableContainer(const fs::path& container) {
  std::lock_guard<std::mutex> lock(destinationArchivesMutex);
  return run.UnreadableContainers.count(pathKey(container.string())) > 0;
}

void Rebuilder::checkReplaceableLink(MatchRecord& record, const std::string& path, bool containerOutput) {
  if (containerOutput) {
    // The container is written anew once the link is gone.
    record.state = RecordState::Absent;
    std::lock_guard<std::mutex> lock(checkedContainersMutex);
    run.LinkedContainers.insert(fs::path(path));
    return;
  }
  record.state = RecordState::Replace;
  spdlog::trace("{} is a link, will be replaced", path);
}

Rebuilder::Presence Rebuilder::locateDestination(MatchRecord& record, const std::string& path, bool containerOutput) {
  // The set tells presence regardless of letter case; on a file system that
  // tells case apart, a name that differs in case only is another file.
  const std::string lowered = destinationKey(path);
  if (!run.DestinationFiles.count(lowered)) {
    record.state = RecordState::Absent;
    return Presence::Settled;
  }
  if (run.ReplaceableLinks.count(lowered)) {
    checkReplaceableLink(record, path, containerOutput);
    return Presence::Settled;
  }
  std::error_code ec;
  if (!fs::exists(fs::path(path), ec)) {
    record.state = RecordState::Absent;
    return Presence::Settled;
  }
  return Presence::There;
}

void Rebuilder::judgePresentEntry(MatchRecord& record, ArchiveEntry* present, bool unreadable) {
  if (unreadable) {
    record.state = RecordState::Replace;
  } else if (present == nullptr) {
    record.state = RecordState::Absent;
  } else if (present->getCRC32() != record.crc32) {
    record.state = RecordState::Replace;
  } else if (!Sha1CheckedCrcs.count(record.crc32) && sha1CheckMode != SHA1CheckMode::Output &&
             sha1CheckMode != SHA1CheckMode::Both) {
    record.state = RecordState::Present;
  } else {
    // The record carries the source's SHA-1 when one was compared; else the
    // data file's is the reference. With neither, the equal CRC-32 decides:
    // an empty text must never make a correct file look wrong.
    std::string expected = record.sha1;
    if (expected.empty()) expected = wantedRomSha1(*this, record);
    record.state = expected.empty() || present->getSHA1() == expected ? RecordState::Present : RecordState::Replace;
  }
}

void Rebuilder::reportDestinationState(const MatchRecord& record, const std::string& path) {
  traceDestinationState(record, path);
  if (destinationType != ArchiveType::None && record.state != RecordState::Absent && !record.destinationContainer.empty()) {
    std::lock_guard<std::mutex> lock(checkedContainersMutex);
    run.CheckedContainers.insert(pathKey(record.destinationContainer));
  }
}

void Rebuilder::traceDestinationState(const MatchRecord& record, const std::string& path) const {
  if (spdlog::should_log(spdlog::level::trace)) {
    if (destinationType == ArchiveType::None) {
      if (record.state == RecordState::Replace) spdlog::trace("{} will be replaced", path);
      if (record.state == RecordState::Present) spdlog::trace("{} already exists", path);
    } else {
      if (record.state == RecordState::Replace) spdlog::trace("{} {} will be replaced", path, record.itemName);
      if (record.state == RecordState::Present) spdlog::trace("{} {} already exists", path, record.itemName);
    }
  }
}

void Rebuilder::checkDestinationFile(MatchRecord& record) {
  if (cancelHandler->isCancelled()) return;

  const bool containerOutput = destinationType != ArchiveType::None && record.kind != ArchiveType::Chd;
  const std::string path = containerOutput ? record.destinationContainer : record.destinationFile;
  if (locateDestination(record, path, containerOutput) == Presence::Settled) return;

  if (record.kind == ArchiveType::Chd) {
    ArchiveEntryChd present{fs::path(path)};
    record.state = present.getSHA1() == record.sha1 ? RecordState::Present : RecordState::Replace;
  } else if (containerOutput) {
    const std::shared_ptr<ArchiveEntry> present = getDestinationArchive(record, path);
    // The cached container's entries are read under its lock.
    std::lock_guard<std::mutex> lock(destinationArchivesMutex);
    judgePresentEntry(record, present.get(), run.UnreadableContainers.count(pathKey(path)) > 0);
  } else {
    ArchiveEntryFile present{fs::path(path)};
    judgePresentEntry(record, &present, false);
  }
  reportDestinationState(record, path);
}

void Rebuilder::checkDestinationContainer(const std::string& container, const std::vector<MatchRecord*>& records) {
  if (cancelHandler->isCancelled() || records.empty()) return;
  if (locateDestination(*records.front(), container, true) == Presence::Settled) {
    for (MatchRecord* record : records) {
      if (record != records.front()) locateDestination(*record, container, true);
      reportDestinationState(*record, container);
    }
    return;
  }
  // Opened and indexed once, by this worker alone.
  std::shared_ptr<Archive> archive = createArchive(fs::path(container));
  const bool unreadable = archive && !archive->load();
  if (unreadable) {
    std::lock_guard<std::mutex> lock(destinationArchivesMutex);
    run.UnreadableContainers.insert(pathKey(container));
  }
  bool present = false;
  for (MatchRecord* record : records) {
    if (cancelHandler->isCancelled()) break;
    std::shared_ptr<ArchiveEntry> entry;
    if (archive && !unreadable) entry = archive->getEntry(fs::path(record->itemName));
    judgePresentEntry(*record, entry.get(), unreadable);
    traceDestinationState(*record, container);
    present = present || record->state != RecordState::Absent;
  }
  if (present) {
    std::lock_guard<std::mutex> lock(checkedContainersMutex);
    run.CheckedContainers.insert(pathKey(container));
  }
}

void Rebuilder::removeLinkedContainers() {
  for (const fs::path& container : run.LinkedContainers) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(container, ec))) continue;
    fs::remove(container, ec);
    if (ec) {
      spdlog::error("can't remove {}", container.string());
      noteWriteFailure();
      continue;
    }
    spdlog::info("{} is a link, replaced by a copy", container.string());
    run.DestinationFiles.erase(destinationKey(container.string()));
    run.CheckedContainers.erase(pathKey(container.string()));
  }
  run.LinkedContainers.clear();
}
