// What one rebuild run gathers and decides, phase by phase: the findings of
// the source scan and of the destination check, the plan of whole-archive
// copies, the records left to write, the counts of the summary, and delete
// mode's bookkeeping. A run starts from an empty one (`run = RunState{}`).
// Which lock guards what while worker threads fill it is said beside each
// member of the Rebuilder's mutexes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/Archive.h"
#include "base/PathKey.h"
#include "base/StripedKeySet.h"
#include "rebuilder/MatchRecord.h"

// Container path to the archive object opened for it.
using ArchiveMap = std::unordered_map<std::filesystem::path, std::shared_ptr<Archive>, PathHash>;

// The whole-archive copies chosen for a run.
struct CopyPlan {
  // (source archive, destination container), ordered by source archive.
  std::vector<PathPair> copyList;
  // Keys of the containers the copies write, and of the archives they serve.
  PathKeySet chosenContainers;
  PathKeySet servedArchives;
  // Source archive to the containers that other copies write in its place.
  std::map<std::string, std::vector<std::filesystem::path>> redundantArchives;
};

// The figures of the run's summary.
struct RunCounts {
  std::uint64_t unique = 0;   // unique matches
  std::uint64_t served = 0;   // matches that whole copies provide
  std::uint64_t roms = 0;     // roms to write
  std::uint64_t chds = 0;     // CHD images to write
  std::uint64_t present = 0;  // files already there
  std::uint64_t replace = 0;  // files to replace
};

struct RunState {
  // --- Source scan ---
  // Source archives of files that had at least one match.
  ArchiveMap sourceArchives;
  // A deque: it grows without moving what it holds (no second copy of a
  // large list while it grows, and checks may keep pointers to records).
  std::deque<MatchRecord> matchRecords;
  // Set key to the source archive of its first whole-archive candidate.
  std::unordered_map<std::string, std::string> WholeArchiveNames;
  // Source archive that is exactly one set to its (archive, container) pairs.
  std::unordered_map<std::string, std::vector<PathPair>> WholeArchiveCandidates;
  // Source archive to the keys of the sets it serves only in part.
  std::unordered_map<std::string, std::vector<std::string>> PartialArchiveUses;
  // Source subfolders met by the listing, for delete mode's clean-up.
  std::vector<std::string> sourceSubfolders;
  // Listed sources that share their file through symbolic links (see
  // SourceLedger::linkedFiles).
  PathKeyMap<std::string> linkedSources;

  // --- Destination check ---
  // Destination containers opened by the check (empty pointers included).
  ArchiveMap destinationArchives;
  // Lower-cased keys (destinationKey) of the paths known to exist under the
  // destination.
  PathKeySet DestinationFiles;
  // Destination folders, by their exact path, that this run made or saw to
  // be there while writing.
  std::unordered_set<std::string> verifiedFolders;
  // Keys of the destination containers in which the check found a wanted
  // file present.
  PathKeySet CheckedContainers;
  // Lower-cased keys of destination paths that are links holding no file of
  // their own (see Rebuilder::isReplaceableLink); filled by the scan.
  PathKeySet ReplaceableLinks;
  // Destination containers that are such links, to be written anew.
  std::set<std::filesystem::path> LinkedContainers;
  // Keys of destination containers that are there but cannot be read.
  PathKeySet UnreadableContainers;
  // Of those, the ones kept whole in the backup folder and removed so that
  // they are written anew.
  PathKeySet BackedUpContainers;

  // --- Plan ---
  CopyPlan plan;
  // The records written file by file, sorted by compareMatchRecords.
  std::vector<MatchRecord> records;
  // What the records that whole copies serve provide once their container
  // is copied: (container key, providedKey).
  std::vector<std::pair<std::string, std::string>> providedByCopies;
  RunCounts counts;
  // Keys of the containers that whole copies put in place.
  PathKeySet writtenContainers;

  // --- Writing and delete mode ---
  // Destination files with their contents (providedKey) that this run wrote
  // or found present: a duplicate's source may go only once its file is here.
  // Filled and asked by the writers at once.
  StripedKeySet providedFiles;
  // Sources (keys of archive / entry) kept because a duplicate among their
  // records had no provided file yet.
  PathKeySet deferredSources;
  // The queue of sources to remove (see Rebuilder::flushRemovals).
  std::map<std::string, std::vector<std::filesystem::path>> pendingArchiveEntries;
  std::vector<std::filesystem::path> pendingLooseFiles;
  std::size_t pendingSources = 0;
};
