// Writing sets: copying entries between archives and writing one group of
// match records into the destination, then marking what was written.
#include <exception>
#include <map>
#include <set>
#include <system_error>

#include <spdlog/spdlog.h>

#include "archive/ArchiveFactory.h"
#include "base/TemporaryArea.h"
#include "base/TextHelpers.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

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
    // The copy makes the target's folder when it is new.
    return copyDirect(*sourceArchive, std::move(pairs), targetContainer, true);
  }

  bool written = false;
  fs::path tmp;
  // No temporary file is made while a stop removes the temporary area.
  std::shared_lock<std::shared_mutex> temporary(rebuilder.temporaryAreaMutex);
  if (rebuilder.temporaryAreaClosed) return false;
  try {
    // A folder of its own, also when other writers copy from an archive of
    // the same name at the same time.
    tmp = makeTemporaryFolder(sourcePath.stem().string() + "-");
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

std::shared_ptr<Archive> Rebuilder::sourceArchiveOf(const std::string& path) const {
  if (path.empty()) return {};
  const auto opened = run.sourceArchives.find(fs::path(path));
  return opened != run.sourceArchives.end() && opened->second ? opened->second : createArchive(fs::path(path));
}

std::mutex& Rebuilder::lockFor(const std::string& path) {
  return sourceLocks[std::hash<std::string>{}(pathKey(path)) % sourceLocks.size()];
}

IndexPairList Rebuilder::soundGroupEntries(const WriteGroup& group, Archive& archive, std::set<std::uint64_t>& damaged) {
  IndexPairList sound;
  for (std::size_t i = 0; i < group.pairs.size(); ++i) {
    const std::uint64_t index = group.entryIndices[i];
    const std::shared_ptr<ArchiveEntry> entry = archive.getEntryAt(index);
    if (entry && !entry->checkData()) {
      spdlog::error("{} {} is damaged, skipped", group.sourceArchive, group.pairs[i].first.string());
      noteWriteFailure();
      damaged.insert(index);
      continue;
    }
    sound.emplace_back(index, group.pairs[i].second);
  }
  return sound;
}

bool Rebuilder::packGroup(const WriteGroup& group) {
  // A 7z archive takes one file once per addition: a file that a set holds
  // under several names is added once for each further name.
  std::vector<PathPairList> rounds;
  std::map<fs::path, std::size_t> namesOfFile;  // file -> names given to it so far
  for (const auto& pair : group.pairs) {
    const std::size_t round = namesOfFile[pair.first]++;
    if (round == rounds.size()) rounds.emplace_back();
    rounds[round].push_back(pair);
  }
  bool ok = true;
  for (const auto& round : rounds) {
    const std::shared_ptr<Archive> target = createArchive(fs::path(group.container));
    ok = ok && target && target->compressFilesAs(round);
  }
  return ok;
}

bool Rebuilder::placeGroup(const WriteGroup& group, const std::vector<MatchRecord>& records, bool mayMove,
                           std::set<fs::path>& moved) {
  // A destination found present and different has been backed up and is
  // replaced; any other existing file is refused by the copy.
  std::set<fs::path> replaced;
  for (const std::uint64_t index : group.indices) {
    if (records[index].state == RecordState::Replace) replaced.insert(fs::path(records[index].destinationFile));
  }
  std::vector<PathPair> pairs = group.pairs;
  sortUnique(pairs);
  // Every pair is tried; only the last may move the file, and only when all
  // before it were placed.
  bool ok = true;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const bool move = ok && mayMove && i + 1 == pairs.size();
    const PlaceResult placed = placeOne(pairs[i].first, pairs[i].second, move, replaced.count(pairs[i].second) > 0);
    ok = ok && placed.placed;
    if (ok && placed.sourceDealt) moved.insert(pairs[i].first);
  }
  return ok;
}

Rebuilder::GroupResult Rebuilder::writeGroupFiles(const WriteGroup& group, const std::vector<MatchRecord>& records,
                                                  bool mayMove) {
  GroupResult result;
  if (group.pairs.empty()) return result;
  const std::shared_ptr<Archive> archive = sourceArchiveOf(group.sourceArchive);
  // One writer at a time uses a source archive's object.
  std::unique_lock<std::mutex> sourceLock;
  if (archive) sourceLock = std::unique_lock<std::mutex>(lockFor(group.sourceArchive));
  // Entries of a source archive are read by the index that was matched, and
  // only when their data is sound.
  const bool byIndex = archive && group.entryIndices.size() == group.pairs.size() &&
                       (group.mode == GroupMode::Copy || group.mode == GroupMode::Unpack);
  const IndexPairList sound = byIndex ? soundGroupEntries(group, *archive, result.damaged) : IndexPairList();
  bool failureNoted = false;  // a failed placement counts itself; a skipped group is none
  switch (group.mode) {
    case GroupMode::Copy:
      if (isSameFile(fs::path(group.sourceArchive), fs::path(group.container))) {
        // Rewriting a container from itself would put at risk what it holds.
        spdlog::info("{} is itself the destination of its entries, left as it is", group.container);
        result.ok = false;
        failureNoted = true;
      } else if (byIndex) {
        result.ok = sound.empty() || copyArchiveEntries(archive, fs::path(group.container), sound);
      } else {
        result.ok = archive && copyArchiveEntries(archive, fs::path(group.container), group.pairs);
      }
      break;
    case GroupMode::Pack:
      result.ok = packGroup(group);
      break;
    case GroupMode::Unpack:
      if (byIndex) {
        result.ok = sound.empty() || archive->decompressEntries(sound);
      } else {
        result.ok = archive && archive->decompressFiles(group.pairs);
      }
      break;
    case GroupMode::Place:
      result.ok = placeGroup(group, records, mayMove, result.moved);
      failureNoted = true;
      break;
    default:
      result.ok = false;
      break;
  }
  if (!result.ok && !failureNoted) noteWriteFailure();
  if (result.ok) traceGroup(group, byIndex ? &result.damaged : nullptr);
  return result;
}

void Rebuilder::traceGroup(const WriteGroup& group, const std::set<std::uint64_t>* damaged) const {
  if (!spdlog::should_log(spdlog::level::trace)) return;
  for (std::size_t i = 0; i < group.pairs.size(); ++i) {
    if (damaged != nullptr && damaged->count(group.entryIndices[i])) continue;
    const auto& [first, second] = group.pairs[i];
    if (group.mode == GroupMode::Copy) {
      spdlog::trace("{} {} -> {} {} copied", group.sourceArchive, first.string(), group.container, second.string());
    } else if (group.mode == GroupMode::Unpack) {
      spdlog::trace("{} {} -> {} unpacked", group.sourceArchive, first.string(), second.string());
    } else if (group.mode == GroupMode::Pack) {
      spdlog::trace("{} -> {} {} packed", first.string(), group.container, second.string());
    }
  }
}

void Rebuilder::markGroupDone(const WriteGroup& group, std::vector<MatchRecord>& records, const GroupResult& result) {
  // A duplicate writes nothing: it is done only when the file it wants is in
  // the destination (its first match, which may be written by another group,
  // was written or found present), else its source would go with nothing in
  // its place.
  for (const std::uint64_t index : group.indices) {
    MatchRecord& record = records[index];
    if (record.duplicate) continue;
    record.done = (result.ok && !result.damaged.count(record.sourceEntryIndex)) || record.state == RecordState::Present;
    if (record.done) run.providedFiles.insert(providedKey(record));
  }
  for (const std::uint64_t index : group.indices) {
    MatchRecord& record = records[index];
    if (record.duplicate) record.done = run.providedFiles.contains(providedKey(record));
  }
}

void Rebuilder::writeGroup(const WriteGroup& group, std::vector<MatchRecord>& records) {
  // A loose file may be moved by its last placement only when the group
  // holds every record that uses it.
  bool mayMove = deleteSources && group.mode == GroupMode::Place;
  if (mayMove && !group.indices.empty() && group.indices.back() + 1 < records.size()) {
    const MatchRecord& next = records[group.indices.back() + 1];
    mayMove = !(next.sourceArchivePath.empty() && pathKey(next.sourceEntryPath) == pathKey(group.sourceEntry));
  }
  // Nor when a link in the source names the same file: moving it would take
  // the file from under the link's own records.
  mayMove = mayMove && !ledger.isShared(pathKey(group.sourceEntry));
  const GroupResult result = writeGroupFiles(group, records, mayMove);
  markGroupDone(group, records, result);
  if (deleteSources) settleSources(group.indices, records, result.moved);
}

void Rebuilder::rebuildContainer(std::vector<MatchRecord>& records) {
  WriteGroup group;
  group.mode = groupMode;
  group.sourceArchive = groupSourceArchive;
  group.sourceEntry = groupSourceEntry;
  group.container = groupContainer;
  group.pairs = std::move(groupPairs);
  group.entryIndices = std::move(groupEntryIndices);
  group.indices = std::move(groupIndices);
  if (deleteSources && !ledger.covers(records)) ledger.reset(records, run.linkedSources);
  writeGroup(group, records);
  flushRemovals();
  groupIndices.clear();
  groupPairs.clear();
  groupEntryIndices.clear();
}
