// The one object of a rebuild run: the data file and settings, the run
// settings, the tables derived at the start of the run (placeholders,
// destination folders, wanted-file maps), the run's state (RunState) that
// the phases fill, the progress and cancel hooks and a few fixed tables.
//
// Members are public so that the front end can write the run settings and
// tests can look at what a phase produced. The run settings, pattern,
// folders, type names, fixed sets, placeholders and the wanted-file maps are
// written before any worker thread exists and only read later.
//
// Locks: each mutex guards what is named beside it. At most two are held at
// once, and always in one order: cleanupMutex before temporaryAreaMutex (the
// clean-up, also from the stop watcher), and a source or backup stripe
// before temporaryAreaMutex held shared (a copy through a temporary folder).
// Every other lock is held alone, for one insertion, look-up or swap; the
// progress bar's own lock is never taken while an engine lock is held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntry.h"
#include "archive/ArchiveType.h"
#include "base/CancelHandler.h"
#include "base/FolderLock.h"
#include "base/PathKey.h"
#include "base/ProgressBar.h"
#include "base/Settings.h"
#include "base/WorkerPool.h"
#include "model/DatFile.h"
#include "rebuilder/FilterExpression.h"
#include "rebuilder/GroupMode.h"
#include "rebuilder/MatchRecord.h"
#include "rebuilder/MatchTarget.h"
#include "rebuilder/Placeholder.h"
#include "rebuilder/RunState.h"
#include "rebuilder/SourceLedger.h"
#include "rebuilder/WriteGroup.h"

class MachineView;

// Which view presents each set.
enum class MergeMode : std::int32_t { Split = 0, Full = 1, StandAlone = 2 };

// When the SHA-1 of a file is compared: at matching (Input), at the check of
// files already in the destination (Output), both or neither. CHD images are
// identified by SHA-1 whatever the mode.
enum class SHA1CheckMode : std::int32_t { None = 0, Input = 1, Output = 2, Both = 3 };

// How files reach a plain-file destination: copied or moved, hard-linked,
// or symbolically linked.
enum class LinkMode : std::int32_t { None = 0, Hard = 1, Symbolic = 2 };

// Machine key (key prefix + name) to the set's view, for one run's mode.
using ViewMap = std::unordered_map<std::string, std::shared_ptr<MachineView>>;

using EntryList = std::vector<std::shared_ptr<ArchiveEntry>>;

// How deep stored archives are followed (an archive inside an archive is
// depth 1); deeper ones are skipped with a message.
constexpr int kMaxNestingDepth = 8;

class Rebuilder {
 public:
  // Reads the five type names, sets the defaults and creates the default
  // temporary base folder, recording it as "Rebuilder/TempFolderDefault".
  // A "Rebuilder/TempFolder" that is no existing folder in which a folder
  // can be made is dropped from the settings in memory (the file keeps it),
  // with a warning that names it and says why. Throws
  // std::filesystem::filesystem_error ("create_directories", with the folder
  // in which the base was to be made and the reason) when the base cannot
  // be made.
  Rebuilder(std::shared_ptr<DatFile> dat, std::shared_ptr<Settings> config);
  // Removes the default temporary base folder when it is empty.
  ~Rebuilder();
  Rebuilder(const Rebuilder&) = delete;
  Rebuilder& operator=(const Rebuilder&) = delete;

  // --- Run settings and folders (main thread, before the run) ---

  // Stores the destination pattern: '/' and '\' both separate folders,
  // trailing separators go, characters no file name may hold become "_";
  // a collection of software lists puts "#SOFTLIST#" in front. No failure.
  void setPattern(const std::string& pattern);
  // Makes both folders absolute, checks the source and creates a missing
  // destination. When recursive it refuses a destination that is the source
  // or lies inside it; in delete mode (deleteSources, set before) it refuses
  // one folder inside the other or both the same. Folders are compared as
  // they are on disk (real paths, links followed) and, for the recursive
  // rule, also as texts with letter case ignored. Returns false (after an
  // error message) when they are unusable; a destination it created stays.
  bool setFolders(const std::string& source, const std::string& destination, bool recursive);
  // The base folder of the run's temporary area: "Rebuilder/TempFolder" when
  // it is set and exists, else "Rebuilder/TempFolderDefault". No failure.
  static std::filesystem::path temporaryBase(const std::shared_ptr<Settings>& settings);
  // A path for a new temporary folder named after name under the configured
  // or default temporary base; creates nothing. Throws
  // std::filesystem::filesystem_error ("exists") when a status cannot be
  // read. No lock; safe on several threads at once.
  static std::filesystem::path makeTempFolder(const std::filesystem::path& name,
                                              const std::shared_ptr<Settings>& settings);
  // Logs "invalid filter expression: {}", followed by the reason in
  // parentheses, and returns false when the filter is not a valid regular
  // expression (Perl syntax, see FilterExpression); true for an empty or
  // valid filter.
  // The front end calls it before the run and ends with exit code 2 on
  // false (nothing is then scanned or written).
  bool checkFilter() const;

  std::filesystem::path getSource() const { return source; }
  std::filesystem::path getDestination() const { return destination; }
  std::shared_ptr<ProgressBar> getProgressBar() const { return progressBar; }
  std::shared_ptr<CancelHandler> getCancelHandler() const { return cancelHandler; }

  // --- The run (main thread) ---

  // One whole rebuild, after setFolders accepted the folders. Takes the
  // run's folder locks (lockFolders) and holds them to the end of the
  // clean-up; makes the temporary area (temporaryBase / "_rebuilder_") and
  // sets it as the process's (base/TemporaryArea.h) for the run. Watches for
  // SIGINT, SIGTERM and SIGHUP while it runs (see consoleCtrlHandler).
  // Returns false, having changed nothing, when another run holds a folder.
  // An exception leaves it after the clean-up.
  bool rebuild();
  // Takes an exclusive lock, without waiting, on the destination and in
  // delete mode on the source too (once when both are one folder), adding
  // each to locks. Returns false after "{} is in use by another run" when
  // another holder has one; a folder that cannot be locked at all is run
  // without its lock, after a warning.
  bool lockFolders(std::vector<FolderLock>& locks) const;
  // The phases of rebuild, without the stop watcher. Between two phases the
  // cancel hook is asked; a stop ends the run there, after the clean-up.
  void runPhases();
  // The phases, in the order runPhases calls them. Each reads what the
  // phases before it left in run and adds its own findings.
  // Lists the source and analyses every file on the pool.
  void analyzeSource(WorkerPool& pool);
  // Scans the destination and checks every record against it, the records of
  // one container together.
  void checkDestination(WorkerPool& pool);
  // Drops the partial uses of sets that a whole archive provides.
  void optimize();
  // Chooses the whole-archive copies (run.plan).
  void selectWholeArchiveCopies();
  // Keeps the records that the copies do not provide (run.records) and counts
  // what the copies serve.
  void keepRecords();
  // Notes in run.providedByCopies what the records at these positions of
  // run.matchRecords, which whole copies serve, provide to the duplicates
  // among run.records.
  void noteProvidedByCopies(const std::vector<std::size_t>& copiedRecords);
  // Sorts the kept records, counts them and logs the summary.
  void sortAndCount();
  // Copies the chosen archives whole.
  void copyWholeArchivesPhase(WorkerPool& pool);
  // Delete mode: removes the archives whose sets other copies wrote.
  void removeRedundantArchives();
  // Writes the kept records, one destination container per worker at a time.
  void writeRecordsPhase(WorkerPool& pool);
  // Whether a container (by its key) is in the destination already: found
  // present by the check, seen by the scan, or on disk.
  bool isContainerPresent(std::string_view containerKey) const;

  // --- Views and destination names ---

  // Empties placeholders and appends the seven entries in replacement order.
  void buildPlaceholders();
  // Builds the views of the merge mode, then the destination folders and the
  // wanted-file maps, reading the sets on all cores and recording them in
  // the view map's order. Returns false, building nothing, when the filter
  // is not a valid expression.
  bool prepareViews();
  // One view per machine that passes the filter (a whole-name match; none
  // lets every machine through). A name on which the filter gives up is
  // logged ("filter gave up on {}") and left out. Full mode leaves clones out.
  static ViewMap buildViewsSplit(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter);
  static ViewMap buildViewsMerged(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter,
                                  bool subfolders);
  static ViewMap buildViewsStandAlone(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter,
                                      bool subfolders);
  // Computes the set's destination folder from the pattern and records it in
  // DestinationFolders (a key already there keeps its folder). A folder or
  // container that would leave the destination is logged ("{} leads outside
  // the destination, skipped") and not recorded. No lock: not to be called
  // while another thread uses DestinationFolders.
  void buildDestinationPath(const std::shared_ptr<MachineView>& view);
  // The recorded folder of the view's set; an empty path when it has none.
  // Only reads; no lock.
  std::filesystem::path getDestinationFolder(const std::shared_ptr<MachineView>& view) const;
  // Whether a name (with '/' for '\', as normalizeEntryName gives it) ends in
  // a file name: not empty, no separator at its end, and neither "." nor ".."
  // as its last element.
  static bool isValidFileName(const std::string& storedName);
  // Whether path, lexically normalised, lies inside folder (or is folder
  // itself when allowEqual). Names with ".." or absolute names that lead
  // elsewhere give false. Touches no file.
  static bool isInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path,
                             bool allowEqual);

  // --- Wanted-file maps ---

  // Fills WantedSizes, WantedByCrc, WantedBySha1 and Sha1CheckedCrcs from the
  // views. A rom whose CRC-32 text is missing or not hexadecimal is left out
  // with a warning. Reads the views on all cores and fills the maps in the
  // order of `views`; no lock.
  void buildWantedMaps(const ViewMap& views);

  // --- Source scan and matching (worker threads) ---

  // Lists and matches every file that the source file holds; records the
  // file's archives in sourceArchives (under sourceArchivesMutex) when it
  // had a match.
  void analyzeSourceFile(const std::filesystem::directory_entry& file);
  // Appends every entry that the file at path holds to list, unpacking stored
  // archives into temporary folders of their own and reading them again;
  // every container opened goes into archives. depth counts the stored
  // archives around path; shownAs names path in messages (the source archive
  // and the entries inside it that lead to it; path itself when empty).
  // Failures are logged; what was read stays.
  void readSourceEntries(const std::filesystem::path& path, EntryList& list, ArchiveMap& archives, int depth = 0,
                         const std::filesystem::path& shownAs = {});
  // Matches every entry against the wanted-file maps, appends the records to
  // matchRecords (under matchRecordsMutex) and notes whole-archive candidates
  // and partial uses. Returns the number of records made.
  std::uint64_t matchEntries(EntryList list);
  // Whether a rom's or disk's name, read as it will be stored, stays inside
  // its set folder and ends in a file name; logs "{} leads outside the
  // destination, skipped" or "{} is no valid name, skipped" when not.
  static bool isUsableItemName(const std::filesystem::path& setFolder, const std::string& name);
  // What the matching of one source file found: its records, which of them
  // are roms, and the sets they serve with their containers.
  struct FileMatches {
    std::vector<MatchRecord> records;
    std::vector<std::size_t> romRecords;  // positions in records
    std::unordered_map<std::string, std::pair<std::shared_ptr<MachineView>, std::string>> sets;
  };
  // The record of a match of target: its set, names and destination, and
  // whether it is a duplicate. False when the set has no destination folder
  // or the item's name is no usable one (logged).
  bool fillRecord(MatchRecord& record, MatchTarget& target) const;
  // The records of a CHD image (by its SHA-1) and of a rom (by size, CRC-32
  // and, where asked, SHA-1; damaged data is skipped with "{} {} is damaged,
  // skipped").
  void matchDisk(ArchiveEntry& entry, const MatchRecord& base, FileMatches& matches);
  void matchRom(ArchiveEntry& entry, const MatchRecord& base, FileMatches& matches);
  // Notes for each set the file served whether the file (an archive of the
  // destination's format) is exactly that set, to be copied whole, or serves
  // it in part.
  void testWholeArchive(const EntryList& list, const FileMatches& matches);
  // Notes that the source archive serves the set only in part. Takes
  // partialArchiveMutex.
  void addPartialArchiveUse(const std::string& sourceArchive, const std::string& setKey);
  // Notes that the source archive is exactly the set, to be copied whole to
  // the container. Takes wholeArchiveMutex.
  void addWholeArchiveCandidate(const std::string& sourceArchive, const std::string& container,
                                const std::string& setKey);

  // --- Destination check ---

  // Empties files and fills it with the lower-cased key (destinationKey) of
  // every file and folder under folder; calls callback (when set) with a running count and
  // each entry's path as found. Files with a temporary name, left by an
  // interrupted run, are removed instead ("{} was left by an interrupted
  // run, removed"). Fills ReplaceableLinks.
  void scanDestination(const std::filesystem::path& folder, PathKeySet& files,
                       const std::function<void(std::uint64_t, const std::filesystem::path&)>& callback);
  // Whether a destination entry is a symbolic link that holds no file of its
  // own: one that leads nowhere, or (when this run copies, or removes its
  // sources) one that leads into the source folder.
  bool isReplaceableLink(const std::filesystem::directory_entry& entry) const;
  // The state of a record whose destination is such a link: a plain file is
  // replaced (after its backup), a container is noted in LinkedContainers and
  // written anew. Takes checkedContainersMutex.
  void checkReplaceableLink(MatchRecord& record, const std::string& path, bool containerOutput);
  // Removes the links noted in LinkedContainers, so that their containers
  // are written as new files. Main thread, after the destination check.
  void removeLinkedContainers();
  // The entry named by the record's itemName in the destination container,
  // opened once and cached; empty when the container or the entry is
  // missing. Takes destinationArchivesMutex.
  std::shared_ptr<ArchiveEntry> getDestinationArchive(const MatchRecord& record,
                                                      const std::filesystem::path& container);
  // Sets the record's state: absent, present and equal, or to replace
  // (present and different, also when its container cannot be read). Takes
  // checkedContainersMutex to note a present container.
  void checkDestinationFile(MatchRecord& record);
  // The same for all records of one destination container, which is opened
  // and indexed once, outside any shared lock. Each record is checked by
  // this call alone.
  void checkDestinationContainer(const std::string& container, const std::vector<MatchRecord*>& records);
  // Whether a record's destination path is there to be read (There), or its
  // state is already settled by the scan's findings (absent, or a link to
  // be replaced).
  enum class Presence { Settled, There };
  Presence locateDestination(MatchRecord& record, const std::string& path, bool containerOutput);
  // Sets the state of a rom record from the entry found for it (none: the
  // container lacks it), or 2 when its container cannot be read.
  void judgePresentEntry(MatchRecord& record, ArchiveEntry* present, bool unreadable);
  // The trace line of a checked record, and its container noted in
  // CheckedContainers when present. Takes checkedContainersMutex.
  void reportDestinationState(const MatchRecord& record, const std::string& path);
  // The trace line alone.
  void traceDestinationState(const MatchRecord& record, const std::string& path) const;
  // Whether the check found the container there but unreadable. Takes
  // destinationArchivesMutex.
  bool isUnreadableContainer(const std::filesystem::path& container);

  // --- Writing sets (on the worker pool; each call by one worker) ---

  // What one placement did.
  struct PlaceResult {
    bool placed = false;       // the destination holds the file (or the link)
    bool sourceDealt = false;  // delete mode has nothing more to do with the source
  };
  // What writing one group did.
  struct GroupResult {
    bool ok = true;                         // the group's files were written
    std::set<std::uint64_t> damaged;        // indices of source entries left out as damaged
    std::set<std::filesystem::path> moved;  // sources a placement moved away
  };
  // The groups of one destination container (or, for plain files, of one
  // source) in the order they are written.
  using WriteJob = std::vector<WriteGroup>;

  // Copies, moves or links one file to destination, creating its folder;
  // never over an existing file.
  // Returns false after "can't {} file from {} to {}".
  bool placeFile(const std::filesystem::path& sourcePath, const std::filesystem::path& destinationPath, bool move);
  // Places one file as placeFile does; with replace an existing destination
  // is replaced (the new file or link is made beside it and renamed over it).
  // With move the source is gone afterwards, except where it must stay: the
  // target of a symbolic link, a file of the temporary area, or a source that
  // cannot be removed ("can't remove {}"). A symbolic link in the source is
  // placed by its content; a hard link that cannot be made becomes a copy.
  PlaceResult placeOne(const std::filesystem::path& sourcePath, const std::filesystem::path& destinationPath,
                       bool move, bool replace);
  // Makes sure the folder of a destination path exists, noting it in
  // DestinationFiles (under destinationFilesMutex). Throws
  // std::filesystem::filesystem_error.
  void makeDestinationFolder(const std::filesystem::path& destinationPath);
  // Copies each (entry in source, name in target) into the target container,
  // directly or through a temporary folder. Returns false on failure.
  bool copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const std::filesystem::path& targetContainer,
                          std::vector<PathPair> pairs);
  // The same with the entries named by their index (getIndex).
  bool copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const std::filesystem::path& targetContainer,
                          IndexPairList pairs);
  // Writes the current group (groupPairs, groupIndices into records), marks
  // records done and in delete mode removes the sources whose records are
  // all dealt with. Always leaves groupPairs and groupIndices empty.
  void rebuildContainer(std::vector<MatchRecord>& records);
  // The same for a group of its own: writes it, marks its records and in
  // delete mode settles their sources in the ledger.
  void writeGroup(const WriteGroup& group, std::vector<MatchRecord>& records);
  // The archive or file operations of one group; mayMove lets the last
  // placement of a loose file move it. Takes the source archive's lock.
  GroupResult writeGroupFiles(const WriteGroup& group, const std::vector<MatchRecord>& records, bool mayMove);
  bool packGroup(const WriteGroup& group);
  bool placeGroup(const WriteGroup& group, const std::vector<MatchRecord>& records, bool mayMove,
                  std::set<std::filesystem::path>& moved);
  // The trace lines of a written group (without the damaged entries).
  void traceGroup(const WriteGroup& group, const std::set<std::uint64_t>* damaged) const;
  // Marks the group's records done (duplicates when their file is provided)
  // and notes what they provide (run.providedFiles, which locks itself).
  void markGroupDone(const WriteGroup& group, std::vector<MatchRecord>& records, const GroupResult& result);
  // The group's (entry index, target) pairs whose entries are sound; each
  // damaged one is logged ("{} {} is damaged, skipped"), counted as a failed
  // write and put into damaged.
  IndexPairList soundGroupEntries(const WriteGroup& group, Archive& archive, std::set<std::uint64_t>& damaged);
  // The archive object of a source archive: the scan's, else a new one;
  // empty for a loose file.
  std::shared_ptr<Archive> sourceArchiveOf(const std::string& path) const;
  // The lock that guards the use of a source archive's object.
  std::mutex& lockFor(const std::string& path);

  // The sorted records formed into groups and jobs (see WriteJob).
  std::vector<WriteJob> planWriteJobs(const std::vector<MatchRecord>& records) const;
  // Writes one job's groups in order: backs up what each replaces, writes it
  // and settles its records. One worker per job.
  void runWriteJob(const WriteJob& job, std::vector<MatchRecord>& records, bool counted);
  // Writes every record on the pool, one job per worker at a time.
  void writeRecords(std::vector<MatchRecord>& records, WorkerPool& pool, bool counted);
  // The whole-archive copies on the pool, one source archive per job (its
  // last copy moves it in delete mode). Returns the keys of the containers
  // that are in place.
  PathKeySet copyWholeArchives(const std::vector<PathPair>& copyList, WorkerPool& pool);

  // --- Delete mode ---

  // Whether the record's source (its archive, or the loose file) is the very
  // file that it serves in the destination, reached under another name (a
  // link, a bind mount): such a source is never removed, moved or rewritten.
  // Logs "{} is also the destination file {}, kept" when it is.
  bool servesItself(const MatchRecord& record) const;
  // Notes the records as dealt with and removes each source that this
  // settles whose records are all done (see removeSettledSource).
  void settleSources(const std::vector<std::uint64_t>& indices, const std::vector<MatchRecord>& records,
                     const std::set<std::filesystem::path>& moved);
  // Queues for removal what a settled source may give up: the entries (or
  // the loose file) whose records are all done, except one that is its own
  // destination or was moved away; every kRemovalBatch sources the queue is
  // flushed (flushRemovals). A duplicate whose file is not there yet defers
  // its source to removeDeferredSources.
  void removeSettledSource(const std::vector<std::uint64_t>& positions, const std::vector<MatchRecord>& records,
                           const std::set<std::filesystem::path>& moved);
  // The key under which removeSettledSource decides whether a record's
  // source may go: one for a loose file and every link to it.
  std::string removalKey(const MatchRecord& record) const;
  // Removes the sources queued by removeSettledSource, once everything
  // written to the destination is flushed to disk; when that fails they all
  // stay ("can't flush {}: ..."). Takes removalsMutex to take the queue.
  void flushRemovals();
  // Removes entries from their source archives (never from one holding a
  // name twice: "{} holds two entries named {}, left as it is") and the
  // loose files not moved away. Failures are logged and counted.
  void removeSources(std::map<std::string, std::vector<std::filesystem::path>>& archiveEntries,
                     std::vector<std::filesystem::path>& looseFiles, const std::set<std::filesystem::path>& moved);
  // After the last group: removes the sources that were kept only because a
  // duplicate among their records had its file written later.
  void removeDeferredSources(const std::vector<MatchRecord>& records);

  // --- Backups and clean-up ---

  // Copies the current version of the record's destination file or entry
  // into the backup folder. Returns false when it is not safely there. A
  // container that cannot be read is kept whole instead (once), and removed
  // so that it is written anew.
  bool backupDestinationFile(MatchRecord& record);
  // The backups of a CHD image (a plain copy) and of a rom (into the set's
  // backup zip); false when the version is not safely there. Messages are
  // left to backupDestinationFile.
  bool backupChdImage(const MatchRecord& record);
  bool backupRom(const MatchRecord& record);
  // Copies the container's bytes into the backup folder under its own name
  // ("_" and its SHA-1 appended when that is taken, also by the name of the
  // set's backup zip) and removes it. Returns false ("can't back up {}")
  // when it is not safely there.
  bool backupUnreadableContainer(const std::filesystem::path& container, const std::string& setName);
  // Removes the temporary folders, emptied source subfolders in delete mode
  // and an empty backup folder, and ends the progress display. Never fails;
  // harmless when repeated. With closeTemporaryArea (a stop) no temporary
  // file is made afterwards. Takes cleanupMutex, then temporaryAreaMutex.
  void cleanup(bool closeTemporaryArea = false);
  // Removes temporaryBase / "_rebuilder_" with everything in it; logs
  // "can't remove {}". The base goes too when it is the default one and is
  // then empty.
  void removeTempFolders(const std::shared_ptr<Settings>& config);

  // Counts one file that could not be written, backed up or removed; the
  // caller has logged the error. Thread-safe.
  void noteWriteFailure() { writeFailures.fetch_add(1, std::memory_order_relaxed); }
  // Removes a source file that delete mode gives up: "{} removed" at trace,
  // or "can't remove {}" as an error, counted (noteWriteFailure). Returns
  // whether the file is gone.
  bool removeSourceFile(const std::filesystem::path& file);
  // How many such failures the run had so far.
  std::uint64_t getWriteFailures() const { return writeFailures.load(std::memory_order_relaxed); }

  // --- Members, in declaration order ---

  std::atomic<std::uint64_t> writeFailures{0};

  // What this run gathers and decides; reset at the start of every run.
  RunState run;

  // The locks of the run's state while worker threads fill it.
  std::mutex wholeArchiveMutex;         // run.WholeArchiveCandidates and run.WholeArchiveNames
  std::mutex partialArchiveMutex;       // run.PartialArchiveUses
  std::mutex sourceArchivesMutex;       // run.sourceArchives
  std::mutex matchRecordsMutex;         // run.matchRecords
  std::mutex destinationArchivesMutex;  // run.destinationArchives (and reads of its archives), run.UnreadableContainers
  std::mutex checkedContainersMutex;    // run.CheckedContainers, run.LinkedContainers
  // Serialises the clean-up (which the stop watcher may run while the main
  // thread works) and guards run.sourceSubfolders, which it reads.
  std::mutex cleanupMutex;
  // Makers of temporary files (stored entries unpacked by the scan, entries
  // copied through a folder) hold it shared; the clean-up holds it alone
  // while it removes the temporary area. temporaryAreaClosed, set by a stop,
  // tells makers that come later to make nothing.
  std::shared_mutex temporaryAreaMutex;
  bool temporaryAreaClosed = false;

  // Delete mode's account of the sources of the records being written.
  SourceLedger ledger;
  std::mutex deferredSourcesMutex;     // run.deferredSources
  std::mutex destinationFilesMutex;    // run.DestinationFiles while records are written
  std::mutex removalsMutex;            // run.pendingArchiveEntries, run.pendingLooseFiles, run.pendingSources
  // How many settled sources delete mode gathers before it removes them.
  static constexpr std::size_t kRemovalBatch = 256;
  // Each source archive's object is used by one writer at a time: the lock of
  // its stripe (lockFor) is held meanwhile. The backups of one set's zip are
  // written one at a time under backupLocks (by the zip's path), and the
  // CHD images' and whole containers' backups under backupFolderMutex.
  std::array<std::mutex, 64> sourceLocks;
  std::array<std::mutex, 64> backupLocks;
  std::mutex backupFolderMutex;
  // Wanted roms by CRC-32, wanted disks by SHA-1 text, and every wanted size.
  std::unordered_map<std::uint32_t, std::vector<MatchTarget>> WantedByCrc;
  std::unordered_map<std::string, std::vector<MatchTarget>> WantedBySha1;
  std::set<std::uint64_t> WantedSizes;
  // Set key to the set's destination folder.
  std::unordered_map<std::string, std::filesystem::path> DestinationFolders;
  // CRC-32 values whose wanted roms carry more than one SHA-1 text.
  std::set<std::uint32_t> Sha1CheckedCrcs;
  std::string filter;
  // The characters that no name may hold; each run of them becomes one "_".
  // fileNameCleaner cleans placeholder values, patternCleaner the pattern,
  // which keeps its folder separators.
  std::string_view fileNameCleaner = "/:\"*?<>|";
  std::string_view patternCleaner = ":\"*?<>|";
  std::string pattern;
  MergeMode mergeMode = MergeMode::Split;
  std::filesystem::path source;
  std::filesystem::path destination;
  std::filesystem::path backupFolder;
  // The temporary base folder that the constructor made.
  std::filesystem::path defaultTempBase;
  SHA1CheckMode sha1CheckMode = SHA1CheckMode::Input;
  bool deleteSources = false;
  bool recursive = false;
  LinkMode linkMode = LinkMode::None;
  bool rezip = false;
  int destinationType = ArchiveType::Zip;  // ArchiveType::Zip, SevenZip or None
  // The group of records being collected by the writing loop.
  std::vector<PathPair> groupPairs;
  // The source entry's index for each pair, where the loop knows it (a
  // group without them addresses entries by name).
  std::vector<std::uint64_t> groupEntryIndices;
  std::vector<std::uint64_t> groupIndices;
  std::string groupSourceEntry;
  std::string groupSourceArchive;
  std::string groupContainer;
  GroupMode groupMode = GroupMode::None;
  std::shared_ptr<DatFile> datFile;
  std::shared_ptr<Settings> settings;
  std::string typeNameBios;
  std::string typeNameDefault;
  std::string typeNameMechanical;
  std::string typeNameBiosSplit;
  std::string typeNameDevice;
  std::vector<Placeholder> placeholders;
  std::shared_ptr<ProgressBar> progressBar;
  std::shared_ptr<CancelHandler> cancelHandler;
  // Kinds of entries that lie inside a container: zip, rar, 7z.
  std::set<int> containerKinds;
  // Kinds, told by an entry name's extension, that mark a stored archive or
  // CHD image: CHD, zip, rar, 7z.
  std::set<int> nestedArchiveTypes;
  // First four bytes (little-endian) of zip, CHD, rar and 7z files.
  std::set<std::uint32_t> archiveSignatures;
};

// The Rebuilder whose run is under way, for the stop handler; empty outside
// a run.
extern std::atomic<Rebuilder*> activeRebuilder;

// Reacts to a stop request (any signal or console event) during a run: logs
// "rebuilding stopped, cleaning up...", cleans up the active Rebuilder and
// returns false so that the default action ends the process.
bool consoleCtrlHandler(int event);
// Worker body of the source analysis: one file, then a progress step.
void analyzeSourceFileThread(Rebuilder* rebuilder, std::filesystem::directory_entry file);
// Worker body of the destination check: one record, then a progress step.
void checkDestinationFileThread(Rebuilder* rebuilder, MatchRecord* record);
// Worker body of the destination check: the records of one container, then
// a progress step for each.
void checkDestinationContainerThread(Rebuilder* rebuilder, const std::vector<MatchRecord*>& records);
// The text a record sorts by: its source location (archive joined with
// entry) followed by its destination container.
std::string recordSortKey(const MatchRecord& record);
// Orders records by that text, compared byte by byte.
bool compareMatchRecords(const MatchRecord& a, const MatchRecord& b);
// The key of a destination path in DestinationFiles: its pathKey, lower-cased.
std::string destinationKey(const std::string& path);
// Whether two paths name one file (std::filesystem::equivalent); false when
// either cannot be examined.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Orders pairs by their first path (the source archive) alone.
bool comparePathPairs(const PathPair& a, const PathPair& b);
