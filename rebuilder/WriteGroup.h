// One group of match records that one archive operation writes, or one
// loose file placed at all its destinations: what rebuildContainer writes.
// The run forms the groups (which records go together, and in which order)
// and hands each to one writer at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rebuilder/GroupMode.h"
#include "rebuilder/MatchRecord.h"

struct WriteGroup {
  GroupMode mode = GroupMode::None;
  std::string sourceArchive;  // the records' source archive; empty for loose files
  std::string sourceEntry;    // the last record's source entry (a loose file's path)
  std::string container;      // the destination container; empty for plain files and CHD images
  // What is written (see GroupMode), and for each pair the index of its
  // source entry (getIndex) where it is known; a group without indices
  // names its entries by name.
  std::vector<PathPair> pairs;
  std::vector<std::uint64_t> entryIndices;
  // Positions of the group's records in the list being written, in order.
  std::vector<std::uint64_t> indices;
};
