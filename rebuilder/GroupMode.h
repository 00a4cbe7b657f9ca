// How the current group of match records is written into the destination:
// the kind of archive or file operation that turns its pairs into files.
#pragma once

#include <cstdint>

enum class GroupMode : std::int32_t {
  None = 0,    // no group collected yet
  Copy = 1,    // container output from a source archive: entries copied across
  Pack = 2,    // container output from loose files: files added to the container
  Unpack = 3,  // plain-file output (or a CHD) from a source archive: entries extracted
  Place = 4,   // plain-file output (or a CHD) from a loose file: file copied, moved or linked
};
