// Fuzz target: a 7z or rar archive as the scan reads it through 7-Zip's
// library. Only inputs that begin with a 7z or rar signature are tried,
// since nothing else reaches this layer (the scan opens files by their
// first bytes). The archive is listed through ArchiveBit7z, each entry's
// SHA-1 taken (a test run of its item), then listed again item by item
// through SevenZipReader with its properties read and its small items
// test-run together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "archive/ArchiveBit7z.h"
#include "archive/sevenzip/SevenZipLibrary.h"
#include "archive/sevenzip/SevenZipReader.h"

namespace fs = std::filesystem;

namespace {

// The file name the scan could have met the input under; empty for an
// input without a signature of this layer.
std::string nameFor(const std::uint8_t* data, std::size_t size) {
  if (size >= 6 && std::memcmp(data, "7z\xBC\xAF\x27\x1C", 6) == 0) return "input.7z";
  if (size >= 4 && std::memcmp(data, "Rar!", 4) == 0) return "input.rar";
  return {};
}

std::size_t listThroughArchive(const fs::path& file) {
  ArchiveBit7z archive(file);
  if (!archive.load()) return 0;
  std::size_t sum = 0;
  for (const auto& entry : archive.getEntries()) {
    sum += entry->getPath().size() + entry->getCRC32() + entry->getCRC32String().size() + entry->getType();
    if (entry->getSize() <= fuzz::kLargestEntryRead) sum += entry->getSHA1().size();
  }
  return sum;
}

std::size_t listThroughReader(const fs::path& file) {
  std::size_t sum = 0;
  try {
    SevenZipReader reader(file);
    sum += reader.detectedFormat().size() + reader.isSolid() + reader.isMultiVolume() + reader.volumes().size();
    std::vector<std::uint32_t> small;
    for (const SevenZipItem& item : reader.items()) {
      for (const sevenzip::PROPID id : {sevenzip::prop::Path, sevenzip::prop::Method, sevenzip::prop::MTime,
                                        sevenzip::prop::Attrib, sevenzip::prop::ErrorFlags}) {
        sevenzip::PropVariant value;
        reader.itemProperty(item.index, id, value);
        sum += value.type() + value.text().value_or("").size() + value.unsignedValue().value_or(0);
      }
      if (!item.isFolder && item.size <= fuzz::kLargestEntryRead) small.push_back(item.index);
    }
    if (small.empty()) return sum;
    reader.setKeepGoing(true);
    reader.setItemDataCallback([&sum](std::uint32_t index, int event, const std::uint8_t*, std::uint32_t size,
                                      std::int32_t result) { sum += index + event + size + result; });
    reader.testItems(small);
  } catch (const SevenZipError&) {
    // Refused or broken archives end here, as they do in the scan.
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  try {
    sevenZipLibrary = loadSevenZipLibrary();
  } catch (const SevenZipError& error) {
    std::fprintf(stderr, "can't load 7z.so: %s\n", error.what());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = nameFor(data, size);
  if (name.empty()) return 0;
  const fs::path file = fuzz::writeInput(name, data, size);
  volatile std::size_t sum = listThroughArchive(file);
  sum = sum + listThroughReader(file);
  std::error_code ec;
  fs::remove(file, ec);
  return 0;
}
