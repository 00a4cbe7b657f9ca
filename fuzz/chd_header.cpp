// Fuzz target: a CHD image as the scan reads it. The input is written to a
// file and its SHA-1 is taken from the header (versions 3 to 5).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "archive/ArchiveEntryChd.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ArchiveEntryChd entry(fuzz::writeInput("input.chd", data, size));
  const std::string sha1 = entry.getSHA1();
  // Either nothing or exactly 40 lower-case hexadecimal digits.
  if (!sha1.empty() && (sha1.size() != 40 || sha1.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::abort();
  }
  if (entry.getSHA1() != sha1) std::abort();  // the cached value is the first one
  return 0;
}
