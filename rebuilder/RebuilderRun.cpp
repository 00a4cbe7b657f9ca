// The rebuild run: its phases in order, the pool of worker threads, the
// choice of whole-archive copies, the file-by-file writing loop and the stop
// watcher that cleans up when the process is asked to end.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <exception>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"
#include "base/StagedFile.h"
#include "base/TemporaryArea.h"
#include "base/WorkerPool.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

std::atomic<Rebuilder*> activeRebuilder{nullptr};

namespace {

// The text a record sorts by: its source location followed by its container.
// (Archive and entry joined as a path joins them, without making one.)
std::string recordSortKey(const MatchRecord& record) {
  const std::string& archive = record.sourceArchivePath;
  const std::string& entry = record.sourceEntryPath;
  std::string key;
  key.reserve(archive.size() + entry.size() + record.destinationContainer.size() + 1);
  if (archive.empty() || (!entry.empty() && entry.front() == '/')) {
    key = entry;
  } else {
    key = archive;
    if (key.back() != '/') key += '/';
    key += entry;
  }
  return key + record.destinationContainer;
}

// Ends the process the way the signal's default action would, from the
// watcher thread that took the signal.
[[noreturn]] void endWithDefaultAction(int signalNumber) {
  // A writer may have begun a file since the clean-up removed the others.
  removeStagedFiles();
  spdlog::default_logger()->flush();
  std::cout.flush();
  std::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

// For the duration of a run: SIGINT, SIGTERM and SIGHUP are blocked in the
// calling thread (and so in every thread it starts afterwards) and a
// dedicated thread waits for them. On a signal it runs consoleCtrlHandler and
// ends the process with the signal's default action. Destroying the watcher
// stops the thread and restores the previous signal mask; a signal that came
// in meanwhile is then delivered with its default action.
class SignalWatcher {
 public:
  SignalWatcher() {
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
    try {
      watcher = std::thread([this]() { watch(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
      throw;
    }
  }
  ~SignalWatcher() {
    stopping = true;
    if (watcher.joinable()) watcher.join();
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void watch() {
    const timespec interval{0, 50'000'000};
    while (!stopping) {
      const int signalNumber = sigtimedwait(&signals, nullptr, &interval);
      if (signalNumber <= 0) continue;
      consoleCtrlHandler(signalNumber);
      endWithDefaultAction(signalNumber);
    }
  }

  sigset_t signals{};
  sigset_t previousMask{};
  std::atomic<bool> stopping{false};
  std::thread watcher;
};

// Sets activeRebuilder and starts the stop watcher for one run; undoes both,
// in reverse order, however the run ends.
class ActiveRun {
 public:
  explicit ActiveRun(Rebuilder* rebuilder) {
    activeRebuilder = rebuilder;
    try {
      watcher = std::make_unique<SignalWatcher>();
    } catch (...) {
      activeRebuilder = nullptr;
      throw;
    }
  }
  ~ActiveRun() {
    watcher.reset();
    activeRebuilder = nullptr;
  }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;

 private:
  std::unique_ptr<SignalWatcher> watcher;
};

// For the duration of a run: the run's temporary area exists and is the
// process's temporary area, in which the archive layer makes its folders.
// Afterwards the process's area is the system's again; the clean-up removes
// the folder itself.
class RunTemporaryArea {
 public:
  explicit RunTemporaryArea(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) spdlog::error("can't create temp folder {}", folder.string());
    setTemporaryArea(folder);
  }
  ~RunTemporaryArea() { setTemporaryArea({}); }
  RunTemporaryArea(const RunTemporaryArea&) = delete;
  RunTemporaryArea& operator=(const RunTemporaryArea&) = delete;
};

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
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) {
      spdlog::error("can't read {}", current.string());
      continue;
    }
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (cancelHandler.isCancelled()) return;
      const fs::directory_entry& entry = *it;
      std::error_code statusError;
      if (entry.is_directory(statusError)) {
        noteFolder(entry.path().string());
        if (recursive && !entry.is_symlink(statusError)) subfolders.push_back(entry.path());
      } else if (isTemporaryName(entry.path().filename().string())) {
        dropLeftover(entry, removeLeftovers);
      } else {
        files.push_back(entry);
      }
    }
    if (ec) spdlog::error("can't read {}", current.string());
    // Depth first, in listing order: the first subfolder is walked next.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}

}  // namespace

bool consoleCtrlHandler(int) {
  Rebuilder* rebuilder = activeRebuilder.load();
  if (rebuilder == nullptr) return false;
  spdlog::info("rebuilding stopped, cleaning up...");
  rebuilder->cleanup(true);
  return false;
}

void analyzeSourceFileThread(Rebuilder* rebuilder, fs::directory_entry file) {
  rebuilder->analyzeSourceFile(file);
  rebuilder->getProgressBar()->step("analyzing source files");
}

void checkDestinationFileThread(Rebuilder* rebuilder, MatchRecord* record) {
  try {
    rebuilder->checkDestinationFile(*record);
  } catch (const std::exception& e) {
    // A worker must not end the process; the record is written as if absent.
    spdlog::error("can't check {}: {}", record->destinationFile, e.what());
  }
  rebuilder->getProgressBar()->step("check destination files");
}

void checkDestinationContainerThread(Rebuilder* rebuilder, const std::vector<MatchRecord*>& records) {
  try {
    rebuilder->checkDestinationContainer(records.front()->destinationContainer, records);
  } catch (const std::exception& e) {
    // A worker must not end the process; the records are written as if absent.
    spdlog::error("can't check {}: {}", records.front()->destinationContainer, e.what());
  }
  for (std::size_t i = 0; i < records.size(); ++i) rebuilder->getProgressBar()->step("check destination files");
}

bool compareMatchRecords(const MatchRecord& a, const MatchRecord& b) { return recordSortKey(a) < recordSortKey(b); }

bool comparePathPairs(const PathPair& a, const PathPair& b) {
  return comparePathsSeparatorBlind(a.first, b.first) < 0;
}

bool Rebuilder::rebuild() {
  std::vector<FolderLock> locks;
  if (!lockFolders(locks)) return false;
  RunTemporaryArea area(temporaryBase(settings) / "_rebuilder_");
  ActiveRun activeRun(this);
  try {
    runPhases();
  } catch (...) {
    cleanup();
    throw;
  }
  return true;
}

void Rebuilder::runPhases() {
  progressBar->setIndeterminate(true, "preparing");
  buildPlaceholders();
  if (!prepareViews()) {
    cleanup();
    return;
  }
  if (cancelHandler->isCancelled()) return cleanup();

  WholeArchiveCandidates.clear();
  PartialArchiveUses.clear();
  WholeArchiveNames.clear();
  matchRecords.clear();
  sourceArchives.clear();
  {
    std::lock_guard<std::mutex> lock(cleanupMutex);
    sourceSubfolders.clear();
  }
  DestinationFiles.clear();
  CheckedContainers.clear();
  LinkedContainers.clear();
  UnreadableContainers.clear();
  BackedUpContainers.clear();
  destinationArchives.clear();
  temporaryAreaClosed = false;
  providedFiles.clear();
  deferredSources.clear();

  spdlog::info("rebuild start");
  const auto startTime = std::chrono::steady_clock::now();

  // Source analysis.
  spdlog::info("analyzing rebuilder source: {}, please be patient", source.string());
  std::vector<fs::directory_entry> sourceFiles;
  listSource(source, recursive, deleteSources, *cancelHandler, sourceFiles, [this](const std::string& folder) {
    std::lock_guard<std::mutex> lock(cleanupMutex);
    sourceSubfolders.push_back(folder);
  });
  // One pool serves the scan and the check: each worker takes the next file
  // or record as soon as it is free.
  WorkerPool pool;
  const auto cancelled = [this] { return cancelHandler->isCancelled(); };
  progressBar->start(sourceFiles.size());
  pool.run(
      sourceFiles.size(), [this, &sourceFiles](std::size_t i) { analyzeSourceFileThread(this, sourceFiles[i]); },
      cancelled);
  if (cancelHandler->isCancelled()) return cleanup();

  // Destination scan and check.
  spdlog::info("analyzing rebuilder destination: {}, please be patient", destination.string());
  scanDestination(destination, DestinationFiles, [this](std::uint64_t count, const fs::path&) {
    progressBar->message(std::to_string(count) + " destination files collected\r");
  });
  if (cancelHandler->isCancelled()) return cleanup();
  if (!DestinationFiles.empty()) {
    progressBar->start(matchRecords.size());
    // The records of one container are checked together, so that it is
    // read once; every plain file and CHD image on its own.
    std::vector<std::vector<MatchRecord*>> containers;
    std::vector<MatchRecord*> files;
    PathKeyMap<std::size_t> containerJobs;
    for (MatchRecord& record : matchRecords) {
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
        cancelled);
  }
  if (cancelHandler->isCancelled()) return cleanup();
  removeLinkedContainers();

  // Optimizing: a set that some archive provides whole is no partial use.
  progressBar->setIndeterminate(true, "optimizing");
  spdlog::info("optimizing");
  for (auto& [archive, keys] : PartialArchiveUses) {
    std::erase_if(keys, [this](const std::string& key) { return WholeArchiveNames.count(key) > 0; });
    if (cancelHandler->isCancelled()) break;
  }
  if (cancelHandler->isCancelled()) return cleanup();

  // Whole-archive selection. A container that already exists in the
  // destination is never the target of a whole copy: the copy would refuse
  // it and the set would not be written. An archive with such a container is
  // written file by file for every set it serves.
  // The run's sets of paths hold their keys (pathKey).
  const auto key = [](const auto& path) {
    if constexpr (std::is_same_v<std::decay_t<decltype(path)>, fs::path>) {
      return pathKey(path.native());
    } else {
      return pathKey(path);
    }
  };
  PathKeySet chosenContainers;
  PathKeySet servedArchives;
  std::map<std::string, std::vector<fs::path>> redundantArchives;  // archive -> containers written by others
  std::vector<PathPair> copyList;
  const auto containerPresent = [this](const std::string& container) {
    if (CheckedContainers.count(container)) return true;
    if (DestinationFiles.count(toLower(container))) return true;
    std::error_code ec;
    return fs::exists(container, ec) || ec;
  };
  for (const auto& [archive, pairs] : WholeArchiveCandidates) {
    const auto partial = PartialArchiveUses.find(archive);
    const bool servesPart = partial != PartialArchiveUses.end() && !partial->second.empty();
    bool blocked = false;
    for (const auto& pair : pairs) {
      const std::string container = key(pair.second);
      if (!chosenContainers.count(container) && containerPresent(container)) blocked = true;
    }
    if (!servesPart && !blocked) {
      for (const auto& pair : pairs) {
        if (!chosenContainers.insert(key(pair.second)).second) {
          redundantArchives[pair.first.string()].push_back(pair.second);
        } else {
          copyList.push_back(pair);
        }
        servedArchives.insert(key(pair.first));
      }
    }
    if (cancelHandler->isCancelled()) break;
  }
  if (cancelHandler->isCancelled()) return cleanup();

  // Kept records: what whole copies do not provide.
  std::uint64_t uniqueCount = 0;
  std::uint64_t servedCount = 0;
  std::uint64_t romCount = 0;
  std::uint64_t chdCount = 0;
  std::uint64_t presentCount = 0;
  std::uint64_t replaceCount = 0;
  PathKeySet promotedFiles;
  // Files whose first match stays to be written (or found present): a
  // duplicate of one of them is no substitute, it would write the file twice
  // and count it twice.
  PathKeySet keptFirstMatches;
  if (!servedArchives.empty()) {
    for (const MatchRecord& record : matchRecords) {
      if (!record.duplicate && !servedArchives.count(key(record.sourceArchivePath))) {
        keptFirstMatches.insert(key(record.destinationFile));
      }
    }
  }
  // The records that the file-by-file writing gets: what whole copies do
  // not provide. They leave matchRecords; of the others, what they provide
  // once their container is copied is kept.
  std::vector<MatchRecord> records;
  records.reserve(matchRecords.size());
  std::vector<std::pair<std::string, std::string>> providedByCopies;  // (container key, providedKey)
  for (MatchRecord& record : matchRecords) {
    bool retained = true;
    // A match of a served archive for a set whose container no copy writes is
    // not served by the copies: a duplicate of it in a candidate archive is
    // made the first one (below) and is counted instead.
    bool served = false;
    const std::string container = key(record.destinationContainer);
    if (!servedArchives.empty()) {
      const std::string file = key(record.destinationFile);
      if (servedArchives.count(key(record.sourceArchivePath))) {
        retained = false;
        served = chosenContainers.count(container) > 0;
        if (!record.duplicate && served) ++servedCount;
      } else if (record.duplicate && WholeArchiveCandidates.count(record.sourceArchivePath) &&
                 !promotedFiles.count(file) && !keptFirstMatches.count(file) && !chosenContainers.count(container)) {
        // Its first match was in an archive that is copied whole, but not
        // into this file's container; this one now has to write the file.
        promotedFiles.insert(file);
        record.duplicate = false;
      }
    }
    if (!record.duplicate && (retained || served)) ++uniqueCount;
    if (retained && !record.destinationContainer.empty() && chosenContainers.count(container)) {
      if (!record.duplicate) ++servedCount;
    } else if (retained) {
      records.push_back(std::move(record));
      continue;
    }
    if (!record.destinationContainer.empty() && chosenContainers.count(container)) {
      providedByCopies.emplace_back(container, providedKey(record));
    }
    if (cancelHandler->isCancelled()) break;
  }
  matchRecords.clear();
  matchRecords.shrink_to_fit();
  if (cancelHandler->isCancelled()) return cleanup();

  {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(recordSortKey(records[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MatchRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& key : keys) sorted.push_back(std::move(records[key.second]));
    records = std::move(sorted);
  }

  for (const MatchRecord& record : records) {
    if (!record.duplicate) {
      if (record.state == 2) {
        ++replaceCount;
        ++(record.kind == ArchiveType::Chd ? chdCount : romCount);
      } else if (record.state == 1) {
        ++presentCount;
      } else {
        ++(record.kind == ArchiveType::Chd ? chdCount : romCount);
      }
    }
    if (cancelHandler->isCancelled()) break;
  }
  if (cancelHandler->isCancelled()) return cleanup();

  {
    // Ordered by the key of the source archive, so that the copies of one
    // archive follow each other and the last of them may move it.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(copyList.size());
    for (std::size_t i = 0; i < copyList.size(); ++i) keys.emplace_back(key(copyList[i].first), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PathPair> sorted;
    sorted.reserve(copyList.size());
    for (const auto& entry : keys) sorted.push_back(std::move(copyList[entry.second]));
    copyList = std::move(sorted);
  }

  spdlog::info("{} unique matches found", uniqueCount);
  spdlog::info("{} archives with {} matches can be fully copied", copyList.size(), servedCount);
  spdlog::info("{} roms, {} chds will be rebuilt", romCount, chdCount);
  spdlog::info("{} files already exist; {} files will be replaced", presentCount, replaceCount);

  // Whole-archive copies; in delete mode the last copy of an archive moves it.
  PathKeySet writtenContainers;
  if (!copyList.empty()) {
    spdlog::info("copying archives, please be patient");
    progressBar->start(copyList.size());
    writtenContainers = copyWholeArchives(copyList, pool);
  }
  if (cancelHandler->isCancelled()) return cleanup();

  // What the whole copies wrote is in the destination: a duplicate of one of
  // their files may give up its source.
  for (auto& [container, provided] : providedByCopies) {
    if (writtenContainers.count(container)) providedFiles.insert(std::move(provided));
  }
  providedByCopies.clear();

  // An archive whose set another whole copy wrote goes in delete mode, but
  // only once that copy is really there.
  // The copies that serve them must be on disk for good first.
  if (deleteSources && !redundantArchives.empty() && !flushFileSystem(destination)) {
    spdlog::error("can't flush {}: the sources of what was written there stay", destination.string());
    noteWriteFailure();
    redundantArchives.clear();
  }
  if (deleteSources) {
    for (const auto& [archiveText, containers] : redundantArchives) {
      const fs::path archive(archiveText);
      const bool provided = std::all_of(containers.begin(), containers.end(), [&](const fs::path& container) {
        return writtenContainers.count(key(container)) > 0;
      });
      const bool itself = std::any_of(containers.begin(), containers.end(),
                                      [&](const fs::path& container) { return isSameFile(archive, container); });
      if (!provided) {
        spdlog::error("can't remove {}: its copy was not written", archive.string());
        noteWriteFailure();
      } else if (itself) {
        spdlog::info("{} is also a destination file, kept", archive.string());
      } else {
        std::error_code ec;
        fs::remove(archive, ec);
        if (ec) {
          spdlog::error("can't remove {}", archive.string());
          noteWriteFailure();
        } else {
          spdlog::trace("{} removed", archive.string());
        }
      }
      if (cancelHandler->isCancelled()) break;
    }
  }
  if (cancelHandler->isCancelled()) return cleanup();

  // File-by-file rebuild, one destination container per worker at a time.
  if (!records.empty()) {
    const bool counted = romCount > 0 || chdCount > 0;
    if (counted) {
      spdlog::info("rebuilding files, please be patient");
      progressBar->start(records.size());
    }
    writeRecords(records, pool, counted);
  }
  if (cancelHandler->isCancelled()) return cleanup();

  progressBar->setIndeterminate(true, "finalizing and cleaning up");
  spdlog::info("finalizing and cleaning up");
  removeDeferredSources(records);
  cleanup();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  spdlog::info("rebuild end, took {} seconds", seconds);
}
