// Benchmark: the SHA-1 of every item of a solid 7z archive (50 items,
// 200 MB by default) through ArchiveEntryBit7z::getSHA1, against a test run
// of the same archive by the 7-Zip command-line tool ("7z t"), which also
// decodes every item once. Usage: sevenzip_sha1 [items] [megabytes] [folder]
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveBit7z.h"
#include "archive/SevenZipLoader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text-like data that compresses about three to one, different per item.
void writeItem(const fs::path& file, std::size_t size, unsigned seed) {
  static const char* words[] = {"rom ",   "disk ", "sample ", "machine ", "clone ", "parent ", "bios ", "crc ",
                                "sha1 ",  "size ", "merge ",  "status ",  "good ",  "nodump ", "0x",    "\n"};
  std::mt19937 random(seed);
  std::string data;
  data.reserve(size + 16);
  while (data.size() < size) {
    const auto r = static_cast<unsigned>(random());
    if (r % 4 == 0) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
      data += hex;
    } else {
      data += words[r % 16];
    }
  }
  data.resize(size);
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 50;
  const double megabytes = argc > 2 ? std::atof(argv[2]) : 200;
  const fs::path folder = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "rebuilder-bench-7z";
  if (!loadSevenZip()) return 1;

  fs::remove_all(folder);
  fs::create_directories(folder / "items");
  const auto itemSize = static_cast<std::size_t>(megabytes * 1024 * 1024 / items);
  for (int i = 0; i < items; ++i) writeItem(folder / "items" / ("item" + std::to_string(i) + ".bin"), itemSize, i + 1);
  const fs::path archive = folder / "solid.7z";
  auto start = Clock::now();
  if (run("cd '" + (folder / "items").string() + "' && 7zz a -bd -ms=on -mx5 '" + archive.string() +
          "' . > /dev/null") != 0) {
    std::cerr << "cannot make the archive\n";
    return 1;
  }
  std::cout << "archive: " << items << " items, " << megabytes << " MB, " << fs::file_size(archive) / (1024 * 1024)
            << " MB packed, made in " << secondsSince(start) << " s\n";

  // Best of three for each side.
  double tool = 1e9;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    if (run("7z t '" + archive.string() + "' > /dev/null") != 0) {
      std::cerr << "7z t failed\n";
      return 1;
    }
    tool = std::min(tool, secondsSince(start));
  }
  double ours = 1e9;
  std::size_t hashed = 0;
  for (int round = 0; round < 3; ++round) {
    start = Clock::now();
    ArchiveBit7z reader(archive);
    hashed = 0;
    for (const auto& entry : reader.getEntries())
      if (entry->getSize() > 0 && !entry->getSHA1().empty()) ++hashed;
    ours = std::min(ours, secondsSince(start));
  }
  std::cout << "7z t: " << tool << " s\n";
  std::cout << "SHA-1 of every item (" << hashed << " hashed): " << ours << " s\n";
  std::cout << "ratio: " << ours / tool << " (target <= 1.3)\n";
  fs::remove_all(folder);
  return hashed == static_cast<std::size_t>(items) ? 0 : 1;
}
