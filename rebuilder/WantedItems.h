// What each set adds to the run's wanted-file maps, worked out for many sets
// at once, and the filling of the maps from it in the sets' order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rebuilder/MatchTarget.h"
#include "rebuilder/Rebuilder.h"

// The wanted items of one set, in the order of its lists, and the warnings
// about the roms it leaves out.
struct WantedItems {
  std::vector<std::pair<std::uint32_t, MatchTarget>> roms;  // by CRC-32
  std::vector<std::pair<std::string, MatchTarget>> disks;   // by SHA-1 text
  std::vector<std::string> warnings;
};

// The wanted roms and disks of one set: every rom with a valid CRC-32 text
// (one to eight hexadecimal digits) except a second, different rom under a
// name already taken, and every disk. Only reads the view (and counts a
// reference to it in each target), so sets may be read at once. Throws only
// what the runtime throws when memory runs out.
WantedItems wantedItemsOf(const std::shared_ptr<MachineView>& view);

// Empties WantedSizes, WantedByCrc, WantedBySha1 and Sha1CheckedCrcs and
// fills them from the sets' items, in the order of `sets`, logging each
// set's warnings in that order too. Moves the targets out of the items (and
// frees their rom lists). Uses all cores; no lock on the rebuilder.
void fillWantedMaps(Rebuilder& rebuilder, const std::vector<WantedItems*>& sets);
