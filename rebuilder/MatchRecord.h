// One match of a source file against one wanted rom or disk of one set, and
// the pair of paths that whole-archive copies and write groups are made of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "archive/ArchiveType.h"

// (source archive, destination container) for whole-archive copies;
// (source entry, name in the container or destination file) in a write group.
using PathPair = std::pair<std::filesystem::path, std::filesystem::path>;

// Hash of a path for the engine's unordered maps keyed by path.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept {
    return std::filesystem::hash_value(path);
  }
};

// What the destination check found for a record's file.
enum class RecordState : std::int32_t {
  Absent = 0,   // not there: to be written
  Present = 1,  // there and equal: nothing to do
  Replace = 2,  // there and different (or unreadable): backed up, then replaced
};

struct MatchRecord {
  std::string machineKey;          // the set's key prefix followed by its name
  std::string sourceArchivePath;   // container of the matched entry; empty for a loose file
  std::string sourceEntryPath;     // name inside the container, or the loose file's path
  std::uint64_t sourceEntryIndex = 0;  // the entry's position in its container (getIndex); 0 for a loose file
  std::string setName;             // the set's name
  std::string itemName;            // the rom's or disk's name as the set's view presents it
  std::string destinationContainer;  // roms: set folder / set name + extension; empty for CHDs
  std::string destinationFile;     // set folder / set name / item name
  std::string sha1;                // CHDs: header SHA-1; roms: the entry's SHA-1 when compared
  std::int32_t kind = 0;           // ArchiveType of the matched entry
  std::uint32_t crc32 = 0;         // CRC-32 of a matched rom; 0 for CHDs
  bool duplicate = false;          // the wanted item had been matched before
  RecordState state = RecordState::Absent;  // set by the destination check
  bool done = false;               // written, already present or a duplicate
};

// The destination file of a record together with the content it wants (the
// CRC-32 of a rom, the SHA-1 of a CHD): what a written or present record
// provides, and what a duplicate of the same item needs.
inline std::string providedKey(const MatchRecord& record) {
  return record.destinationFile + '\n' + (record.kind == ArchiveType::Chd ? record.sha1 : std::to_string(record.crc32));
}
