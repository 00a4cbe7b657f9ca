// The one object of a rebuild run: the data file and settings, the run
// settings, the tables derived at the start of the run (placeholders,
// destination folders, wanted-file maps), the containers that the worker
// threads fill under their mutexes, the state of the container-writing loop,
// the progress and cancel hooks and a few fixed tables.
//
// Members are public so that the front end can write the run settings and
// tests can look at what a phase produced. Each of the six mutexes guards
// exactly the container named beside it; no thread holds two at once. The
// run settings, pattern, folders, type names, fixed sets, placeholders and
// cleaners are written before any worker thread exists and only read later.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/CancelHandler.h"
#include "app/ProgressBar.h"
#include "app/Settings.h"
#include "archive/Archive.h"
#include "archive/ArchiveEntry.h"
#include "archive/ArchiveType.h"
#include "base/FolderLock.h"
#include "base/PathKey.h"
#include "model/DatFile.h"
#include "rebuilder/FilterExpression.h"
#include "rebuilder/GroupMode.h"
#include "rebuilder/MatchRecord.h"
#include "rebuilder/MatchTarget.h"
#include "rebuilder/Placeholder.h"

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

// Container path to the archive object opened for it.
using ArchiveMap = std::unordered_map<std::filesystem::path, std::shared_ptr<Archive>, PathHash>;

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
  Rebuilder(std::shared_ptr<DatFile> datFile, std::shared_ptr<Settings> settings);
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
  // The phases of rebuild, without the stop watcher.
  void runPhases();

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
  // Sets the record's state: 0 absent, 1 present and equal, 2 present and
  // different (also when its container cannot be read). Takes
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
  // Whether the check found the container there but unreadable. Takes
  // destinationArchivesMutex.
  bool isUnreadableContainer(const std::filesystem::path& container);

  // --- Writing sets (main thread) ---

  // Copies, moves or links one file to destination, creating its folder;
  // never over an existing file.
  // Returns false after "can't {} file from {} to {}".
  bool placeFile(const std::filesystem::path& sourcePath, const std::filesystem::path& destinationPath, bool move);
  // Copies each (entry in source, name in target) into the target container,
  // directly or through a temporary folder. Returns false on failure.
  bool copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const std::filesystem::path& targetContainer,
                          std::vector<PathPair> pairs);
  // The same with the entries named by their index (getIndex).
  bool copyArchiveEntries(std::shared_ptr<Archive> sourceArchive, const std::filesystem::path& targetContainer,
                          IndexPairList pairs);
  // Writes the current group (groupPairs, groupIndices into records), marks
  // records done and in delete mode removes sources no longer needed.
  // Always leaves groupPairs and groupIndices empty.
  void rebuildContainer(std::vector<MatchRecord>& records);
  // Whether the record's source (its archive, or the loose file) is the very
  // file that it serves in the destination, reached under another name (a
  // link, a bind mount): such a source is never removed, moved or rewritten.
  // Logs "{} is also the destination file {}, kept" when it is.
  bool servesItself(const MatchRecord& record) const;
  // The group's (entry index, target) pairs whose entries are sound; each
  // damaged one is logged ("{} {} is damaged, skipped"), counted as a failed
  // write and put into damaged.
  IndexPairList soundGroupEntries(Archive& archive, std::set<std::uint64_t>& damaged);
  // Delete mode, after the last group: removes the sources that were kept
  // only because a duplicate among their records had its file written later.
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
  void removeTempFolders(const std::shared_ptr<Settings>& settings);

  // Counts one file that could not be written, backed up or removed; the
  // caller has logged the error. Thread-safe.
  void noteWriteFailure() { writeFailures.fetch_add(1, std::memory_order_relaxed); }
  // How many such failures the run had so far.
  std::uint64_t getWriteFailures() const { return writeFailures.load(std::memory_order_relaxed); }

  // --- Members, in declaration order ---

  std::atomic<std::uint64_t> writeFailures{0};

  std::mutex wholeArchiveMutex;         // guards WholeArchiveCandidates and WholeArchiveNames
  std::mutex partialArchiveMutex;       // guards PartialArchiveUses
  std::mutex sourceArchivesMutex;       // guards sourceArchives
  std::mutex matchRecordsMutex;         // guards matchRecords
  std::mutex destinationArchivesMutex;  // guards destinationArchives (and reads of its archives)
  std::mutex checkedContainersMutex;    // guards CheckedContainers
  // Serialises the clean-up (which the stop watcher may run while the main
  // thread works) and guards sourceSubfolders, which it reads.
  std::mutex cleanupMutex;
  // Makers of temporary files (stored entries unpacked by the scan, entries
  // copied through a folder) hold it shared; the clean-up holds it alone
  // while it removes the temporary area. temporaryAreaClosed, set by a stop,
  // tells makers that come later to make nothing.
  std::shared_mutex temporaryAreaMutex;
  bool temporaryAreaClosed = false;

  // Destination containers opened by the check (empty pointers included).
  ArchiveMap destinationArchives;
  // Keys (pathKey) of destination containers that are there but cannot be
  // read; guarded by destinationArchivesMutex during the check.
  PathKeySet UnreadableContainers;
  // Of those, the ones kept whole in the backup folder and removed so that
  // they are written anew (main thread).
  PathKeySet BackedUpContainers;
  // Position in the sorted records of the last one whose source delete mode
  // has dealt with; -1 at the start of a run.
  std::int64_t lastRemovedIndex = -1;
  // Destination files with their contents (providedKey) that this run wrote
  // or found present: a duplicate's source may go only once its file is here.
  std::set<std::string> providedFiles;
  // Sources (archive / entry) kept by a walk because a duplicate among their
  // records had no provided file yet.
  std::set<std::filesystem::path> deferredSources;
  // Source archives of files that had at least one match.
  ArchiveMap sourceArchives;
  std::vector<MatchRecord> matchRecords;
  // Set key to the source archive of its first whole-archive candidate.
  std::unordered_map<std::string, std::string> WholeArchiveNames;
  // Source archive that is exactly one set to its (archive, container) pairs.
  std::unordered_map<std::string, std::vector<PathPair>> WholeArchiveCandidates;
  // Source archive to the keys of the sets it serves only in part.
  std::unordered_map<std::string, std::vector<std::string>> PartialArchiveUses;
  // Wanted roms by CRC-32, wanted disks by SHA-1 text, and every wanted size.
  std::unordered_map<std::uint32_t, std::vector<MatchTarget>> WantedByCrc;
  std::unordered_map<std::string, std::vector<MatchTarget>> WantedBySha1;
  std::set<std::uint64_t> WantedSizes;
  // Set key to the set's destination folder.
  std::unordered_map<std::string, std::filesystem::path> DestinationFolders;
  // Source subfolders met by the listing, for delete mode's clean-up.
  std::vector<std::string> sourceSubfolders;
  // CRC-32 values whose wanted roms carry more than one SHA-1 text.
  std::set<std::uint32_t> Sha1CheckedCrcs;
  // Lower-cased keys (destinationKey) of the paths known to exist under the
  // destination.
  PathKeySet DestinationFiles;
  // Keys (pathKey) of the destination containers in which the check found a
  // wanted file present.
  PathKeySet CheckedContainers;
  // Lower-cased keys of destination paths that are links holding no file of
  // their own (see isReplaceableLink); filled by the scan.
  PathKeySet ReplaceableLinks;
  // Destination containers that are such links, to be written anew; guarded
  // by checkedContainersMutex during the check.
  std::set<std::filesystem::path> LinkedContainers;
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
// Orders records by source location (archive joined with entry) followed by
// destination container, compared byte by byte.
bool compareMatchRecords(const MatchRecord& a, const MatchRecord& b);
// The key of a destination path in DestinationFiles: its pathKey, lower-cased.
std::string destinationKey(const std::string& path);
// Whether two paths name one file (std::filesystem::equivalent); false when
// either cannot be examined.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Orders pairs by their first path (the source archive) alone.
bool comparePathPairs(const PathPair& a, const PathPair& b);
