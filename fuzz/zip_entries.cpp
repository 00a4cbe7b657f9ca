// Fuzz target: a zip archive as the scan and the writer read it. The input
// is written to a file; the zip is listed, each entry's size, CRC-32 and
// SHA-1 read (the SHA-1 reads its data), and every entry extracted under a
// name of our own into a folder that is removed afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "archive/ArchiveZip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = fuzz::writeInput("input.zip", data, size);
  const fs::path out = fuzz::scratch() / "out";
  ArchiveZip archive(file);
  if (!archive.load()) return 0;
  volatile std::size_t sum = 0;
  PathPairList extract;
  for (const auto& entry : archive.getEntries()) {
    sum = sum + entry->getPath().size() + entry->getCRC32() + entry->getCRC32String().size() +
          entry->getSizeString().size();
    if (entry->getSize() > fuzz::kLargestEntryRead) continue;
    sum = sum + entry->getSHA1().size();
    extract.emplace_back(entry->getPath(), out / std::to_string(extract.size()));
  }
  if (!extract.empty()) archive.decompressFiles(extract);
  // The archive itself is read again, then the extracted files go.
  sum = sum + archive.getEntries().size();
  std::error_code ec;
  fs::remove_all(out, ec);
  return 0;
}
