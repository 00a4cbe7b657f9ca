// The rebuild run: its entry point, the order of its phases, the worker
// bodies of the scan and the check, the sort orders, and the stop watcher
// that cleans up when the process is asked to end.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>

#include "base/StagedFile.h"
#include "base/TemporaryArea.h"
#include "base/TextHelpers.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

std::atomic<Rebuilder*> activeRebuilder{nullptr};

namespace {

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
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    try {
      watcher_ = std::thread([this]() { watch(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
      throw;
    }
  }
  ~SignalWatcher() {
    stopping_ = true;
    if (watcher_.joinable()) watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void watch() {
    const timespec interval{0, 50'000'000};
    while (!stopping_) {
      const int signalNumber = sigtimedwait(&signals_, nullptr, &interval);
      if (signalNumber <= 0) continue;
      consoleCtrlHandler(signalNumber);
      endWithDefaultAction(signalNumber);
    }
  }

  sigset_t signals_{};
  sigset_t previousMask_{};
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

// Sets activeRebuilder and starts the stop watcher for one run; undoes both,
// in reverse order, however the run ends.
class ActiveRun {
 public:
  explicit ActiveRun(Rebuilder* rebuilder) {
    activeRebuilder = rebuilder;
    try {
      watcher_ = std::make_unique<SignalWatcher>();
    } catch (...) {
      activeRebuilder = nullptr;
      throw;
    }
  }
  ~ActiveRun() {
    watcher_.reset();
    activeRebuilder = nullptr;
  }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;

 private:
  std::unique_ptr<SignalWatcher> watcher_;
};

// For the duration of a run: the run's temporary area exists and is the
// process's temporary area, in which the archive layer makes its folders.
// Afterwards the process's area is the system's again; the clean-up removes
// the folder itself.
class RunTemporaryArea {
 public:
  // Made under the clean-up's lock: a stop that came first has closed the
  // area, and nothing is made that its clean-up would not remove.
  RunTemporaryArea(Rebuilder& rebuilder, const fs::path& folder) {
    std::lock_guard<std::mutex> lock(rebuilder.cleanupMutex);
    if (rebuilder.temporaryAreaClosed) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) spdlog::error("can't create temp folder {}", folder.string());
    setTemporaryArea(folder);
  }
  ~RunTemporaryArea() { setTemporaryArea({}); }
  RunTemporaryArea(const RunTemporaryArea&) = delete;
  RunTemporaryArea& operator=(const RunTemporaryArea&) = delete;
};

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

std::string recordSortKey(const MatchRecord& record) {
  // Archive and entry joined as a path joins them, without making one.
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

bool compareMatchRecords(const MatchRecord& a, const MatchRecord& b) { return recordSortKey(a) < recordSortKey(b); }

bool comparePathPairs(const PathPair& a, const PathPair& b) {
  return comparePathsSeparatorBlind(a.first, b.first) < 0;
}

bool Rebuilder::rebuild() {
  std::vector<FolderLock> locks;
  if (!lockFolders(locks)) return false;
  temporaryAreaClosed = false;
  // The stop watcher runs before anything is made in the temporary area, so
  // that a stop at any moment cleans up what the run made.
  ActiveRun activeRun(this);
  RunTemporaryArea area(*this, temporaryBase(settings) / "_rebuilder_");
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
  if (!prepareViews() || cancelHandler->isCancelled()) return cleanup();
  {
    std::lock_guard<std::mutex> lock(cleanupMutex);
    run = RunState{};
  }

  spdlog::info("rebuild start");
  const auto startTime = std::chrono::steady_clock::now();
  // One pool serves every phase: each worker takes the next file, container
  // or source as soon as it is free.
  WorkerPool pool;
  const std::function<void()> phases[] = {
      [&] { analyzeSource(pool); },
      [&] { checkDestination(pool); },
      [&] { optimize(); },
      [&] { selectWholeArchiveCopies(); },
      [&] { keepRecords(); },
      [&] { sortAndCount(); },
      [&] { copyWholeArchivesPhase(pool); },
      [&] { removeRedundantArchives(); },
      [&] { writeRecordsPhase(pool); },
  };
  for (const auto& phase : phases) {
    phase();
    if (cancelHandler->isCancelled()) return cleanup();
  }

  progressBar->setIndeterminate(true, "finalizing and cleaning up");
  spdlog::info("finalizing and cleaning up");
  removeDeferredSources(run.records);
  cleanup();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  spdlog::info("rebuild end, took {} seconds", seconds);
}
