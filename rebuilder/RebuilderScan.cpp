// Source scan and matching: what every source file holds, which wanted
// items it serves, and which source archives are exactly one set.
#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <iterator>
#include <utility>

#include <spdlog/spdlog.h>

#include "archive/ArchiveFactory.h"
#include "base/ReadOnlyFile.h"
#include "base/TextHelpers.h"
#include "model/MachineView.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// The first four bytes of a file as a little-endian number; nothing when
// the file cannot be opened (set) or is shorter (unset, opened true).
std::optional<std::uint32_t> readSignature(const fs::path& file, bool& opened) {
  ReadOnlyFile stream;
  opened = stream.open(file);
  if (!opened) return std::nullopt;
  std::array<unsigned char, 4> bytes{};
  if (stream.read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Makes a new, empty temporary folder for a stored entry of the archive at
// archivePath. A folder that appears meanwhile (another worker chose the
// same name) is not reused: a fresh name is asked for. Returns an empty path
// after logging when no folder could be made.
fs::path createStoredEntryFolder(const fs::path& archivePath, const std::shared_ptr<Settings>& settings) {
  fs::path folder;
  try {
    for (int attempt = 0; attempt < 100; ++attempt) {
      folder = Rebuilder::makeTempFolder(archivePath.stem(), settings);
      std::error_code ec;
      fs::create_directories(folder.parent_path(), ec);
      if (!ec && fs::create_directory(folder, ec)) return folder;
      if (ec) break;
    }
  } catch (const fs::filesystem_error& e) {
    if (folder.empty()) folder = e.path1();
  }
  spdlog::error("can't create temp folder {}", folder.string());
  return {};
}

}  // namespace

bool Rebuilder::isUsableItemName(const fs::path& setFolder, const std::string& name) {
  // Checked as the name will be stored in a container: '\' is a separator.
  const std::string stored = normalizeEntryName(name);
  if (!isInsideFolder(setFolder, setFolder / stored, false)) {
    spdlog::error("{} leads outside the destination, skipped", (setFolder / name).string());
    return false;
  }
  if (!isValidFileName(stored)) {
    spdlog::error("{} is no valid name, skipped", (setFolder / name).string());
    return false;
  }
  return true;
}

void Rebuilder::analyzeSourceFile(const fs::directory_entry& file) {
  const fs::path& path = file.path();
  try {
    EntryList list;
    ArchiveMap archives;
    readSourceEntries(path, list, archives, 0);
    const std::uint64_t count = matchEntries(list);

    if (spdlog::should_log(spdlog::level::trace)) {
      if (count == 0) {
        spdlog::trace("{} no match", path.string());
      } else if (count == 1) {
        spdlog::trace("{} 1 match", path.string());
      } else {
        spdlog::trace("{} {} matches", path.string(), count);
      }
    }

    if (count >= 1) {
      std::lock_guard<std::mutex> lock(sourceArchivesMutex);
      for (auto& [archivePath, archive] : archives) run.sourceArchives.emplace(archivePath, archive);
    }
  } catch (const std::exception& e) {
    // A worker thread must not end the process: the file is left out.
    spdlog::error("can't analyze {}: {}", path.string(), e.what());
  }
}

void Rebuilder::readSourceEntries(const fs::path& path, EntryList& list, ArchiveMap& archives, int depth,
                                  const fs::path& shownAs) {
  EntryList entries;
  const std::shared_ptr<Archive> archive = openArchiveOrEntry(path, entries);
  if (archive) archives.emplace(path, archive);

  for (const auto& entry : entries) {
    if (cancelHandler->isCancelled()) return;

    const std::string entryPath = entry->getPath();
    if (!containerKinds.count(entry->getType()) || !nestedArchiveTypes.count(getArchiveType(entryPath))) {
      list.push_back(entry);
      continue;
    }

    // A stored archive or CHD image: unpacked into a folder of its own and
    // read again by its signature. The stored entry itself is never matched.
    const fs::path archivePath = entry->getArchivePath();
    if (depth >= kMaxNestingDepth) {
      spdlog::warn("{} is nested too deeply, skipped", ((shownAs.empty() ? archivePath : shownAs) / entryPath).string());
      continue;
    }
    const std::string name = lastPathElement(entryPath);
    if (name.empty() || name == "." || name == "..") {
      spdlog::error("{} has no usable file name, skipped", (archivePath / entryPath).string());
      continue;
    }

    fs::path folder;
    fs::path target;
    {
      // No temporary file is made while a stop removes the temporary area.
      std::shared_lock<std::shared_mutex> temporary(temporaryAreaMutex);
      if (temporaryAreaClosed) return;
      folder = createStoredEntryFolder(archivePath, settings);
      if (folder.empty()) continue;
      target = folder / name;

      std::shared_ptr<Archive> container;
      if (const auto opened = archives.find(archivePath); opened != archives.end()) container = opened->second;
      if (!container) container = createArchive(archivePath);
      if (!container) continue;
      // By its index: of two entries of one name, the one listed here.
      if (!container->decompressEntries({{entry->getIndex(), target}})) continue;
    }

    bool opened = false;
    const auto signature = readSignature(target, opened);
    if (!opened) {
      spdlog::error("can't read {}", target.string());
      continue;
    }
    if (!signature || !archiveSignatures.count(*signature)) {
      // Named like an archive but none: dropped, its copy removed at once.
      std::error_code ec;
      fs::remove_all(folder, ec);
      continue;
    }
    readSourceEntries(target, list, archives, depth + 1, (shownAs.empty() ? archivePath : shownAs) / entryPath);
  }
}

bool Rebuilder::fillRecord(MatchRecord& record, MatchTarget& target) const {
  const fs::path folder = getDestinationFolder(target.view);
  if (folder.empty()) return false;
  record.setName = target.view->getName();
  record.machineKey = target.view->getKeyPrefix() + record.setName;
  record.itemName = target.itemName;
  const fs::path setFolder = folder / record.setName;
  if (!isUsableItemName(setFolder, record.itemName)) return false;
  record.destinationFile = (setFolder / record.itemName).string();
  if (record.kind != ArchiveType::Chd) record.destinationContainer = setFolder.string() + getArchiveExtension(destinationType);
  record.duplicate = target.markMatched();
  return true;
}

void Rebuilder::matchDisk(ArchiveEntry& entry, const MatchRecord& base, FileMatches& matches) {
  const std::string sha1 = entry.getSHA1();
  // An image whose SHA-1 could not be read is no known disk.
  if (sha1.empty()) return;
  const auto wanted = WantedBySha1.find(sha1);
  if (wanted == WantedBySha1.end()) return;
  for (MatchTarget& target : wanted->second) {
    MatchRecord record = base;
    record.sha1 = sha1;
    if (fillRecord(record, target)) matches.records.push_back(std::move(record));
  }
}

void Rebuilder::matchRom(ArchiveEntry& entry, const MatchRecord& base, FileMatches& matches) {
  const std::uint64_t size = entry.getSize();
  if (!WantedSizes.count(size)) return;
  const std::uint32_t crc = entry.getCRC32();
  const auto wanted = WantedByCrc.find(crc);
  if (wanted == WantedByCrc.end()) return;
  // Damaged data never becomes a match: a sound copy elsewhere then serves
  // the rom. The check shares its reading with the SHA-1 pass.
  if (!entry.checkData()) {
    spdlog::error("{} {} is damaged, skipped", base.sourceArchivePath, base.sourceEntryPath);
    return;
  }
  const bool sha1ByMode = sha1CheckMode == SHA1CheckMode::Input || sha1CheckMode == SHA1CheckMode::Both;
  const bool needSha1 = sha1ByMode || Sha1CheckedCrcs.count(crc) > 0;
  for (MatchTarget& target : wanted->second) {
    if (target.size != size) continue;
    std::string sha1;
    // A wanted rom without a SHA-1 has nothing to compare with; size and
    // CRC-32 decide for it.
    if (needSha1 && !target.sha1.empty()) {
      sha1 = entry.getSHA1();
      if (sha1 != target.sha1) continue;
    }
    MatchRecord record = base;
    record.crc32 = crc;
    record.sha1 = sha1;
    if (!fillRecord(record, target)) continue;
    matches.sets[record.machineKey] = {target.view, record.destinationContainer};
    matches.romRecords.push_back(matches.records.size());
    matches.records.push_back(std::move(record));
  }
}

void Rebuilder::testWholeArchive(const EntryList& list, const FileMatches& matches) {
  // Is this source archive exactly the roms of a set, under their names, in
  // the destination's own container format?
  if (rezip || destinationType == ArchiveType::None || matches.romRecords.empty()) return;
  const std::string& sourceArchive = matches.records[matches.romRecords.front()].sourceArchivePath;
  if (sourceArchive.empty()) return;
  if (toLower(fs::path(sourceArchive).extension().string()) != getArchiveExtension(destinationType)) return;

  for (const auto& [setKey, set] : matches.sets) {
    if (cancelHandler->isCancelled()) return;
    std::vector<fs::path> wantedNames;
    for (const auto& rom : set.first->getRoms()) wantedNames.emplace_back(rom->getName());
    sortUnique(wantedNames);
    // Only an entry of the archive itself (not of an archive stored in it)
    // that carries the name of the rom it matched is written by a whole
    // copy as that rom: anything else would leave a wrong or missing file.
    std::vector<fs::path> foundNames;
    for (const std::size_t index : matches.romRecords) {
      const MatchRecord& record = matches.records[index];
      if (record.machineKey == setKey && record.sourceArchivePath == sourceArchive &&
          comparePathsSeparatorBlind(record.sourceEntryPath, record.itemName) == 0) {
        foundNames.emplace_back(record.sourceEntryPath);
      }
    }
    sortUnique(foundNames);

    bool same = wantedNames.size() == foundNames.size() && list.size() == wantedNames.size();
    for (size_t i = 0; same && i < wantedNames.size(); ++i) {
      same = comparePathsSeparatorBlind(wantedNames[i], foundNames[i]) == 0;
    }
    // A whole copy moves the data without reading it: every entry must be
    // sound, else the set is written entry by entry, without the damaged one.
    if (same && std::all_of(list.begin(), list.end(), [](const auto& entry) { return entry->checkData(); })) {
      addWholeArchiveCandidate(sourceArchive, set.second, setKey);
    } else {
      addPartialArchiveUse(sourceArchive, setKey);
    }
  }
}

std::uint64_t Rebuilder::matchEntries(EntryList list) {
  if (list.empty()) return 0;
  FileMatches matches;
  bool cancelled = false;
  for (const auto& entry : list) {
    if ((cancelled = cancelHandler->isCancelled())) break;
    MatchRecord base;
    base.sourceArchivePath = entry->getArchivePath();
    base.sourceEntryPath = entry->getPath();
    base.sourceEntryIndex = entry->getIndex();
    base.kind = entry->getType();
    if (base.kind == ArchiveType::Chd) {
      matchDisk(*entry, base, matches);
    } else {
      matchRom(*entry, base, matches);
    }
  }
  // A cancelled analysis keeps what it found, without the whole-archive test.
  if (!cancelled) testWholeArchive(list, matches);
  const std::uint64_t count = matches.records.size();
  if (count != 0) {
    // The file's records join matchRecords together, under one lock.
    std::lock_guard<std::mutex> lock(matchRecordsMutex);
    run.matchRecords.insert(run.matchRecords.end(), std::make_move_iterator(matches.records.begin()),
                            std::make_move_iterator(matches.records.end()));
  }
  return count;
}

void Rebuilder::addPartialArchiveUse(const std::string& sourceArchive, const std::string& setKey) {
  std::lock_guard<std::mutex> lock(partialArchiveMutex);
  run.PartialArchiveUses[sourceArchive].push_back(setKey);
}

void Rebuilder::addWholeArchiveCandidate(const std::string& sourceArchive, const std::string& container,
                                         const std::string& setKey) {
  std::lock_guard<std::mutex> lock(wholeArchiveMutex);
  run.WholeArchiveCandidates[sourceArchive].emplace_back(fs::path(sourceArchive), fs::path(container));
  run.WholeArchiveNames.emplace(setKey, sourceArchive);
}
