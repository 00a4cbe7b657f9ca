// Hashing and checking every entry of a zip with many small entries: the
// entries of one load read through the read handles kept for that load (one
// open of the zip for all), against each entry read as the only entry of a
// load of its own (one open of the zip per entry, as a reader without kept
// handles does). Best of three runs each.
//
// Usage: zip_entries [entries, default 3000] [folder for the zip, default
// the system's temporary folder]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "archive/ArchiveZip.h"

namespace fs = std::filesystem;

namespace {

double bestOfThree(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = bench::Clock::now();
    work();
    best = std::min(best, bench::secondsSince(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path zip = folder / "rebuilder-bench-entries.zip";
  bench::timeCommand("python3 -c 'import sys, zipfile, random\n"
                     "r = random.Random(1)\n"
                     "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                     "    for i in range(int(sys.argv[2])): z.writestr(\"rom%05d.bin\" % i, bytes(r.getrandbits(8) for _ in range(2048)))' " +
                     bench::shellQuote(zip.string()) + " " + std::to_string(count));

  std::size_t hashed = 0;
  const double shared = bestOfThree([&] {
    ArchiveZip archive(zip);
    archive.load();
    hashed = 0;
    for (const auto& entry : archive.getEntries()) hashed += entry->getSHA1().size() == 40 && entry->checkData();
  });
  const double separate = bestOfThree([&] {
    ArchiveZip archive(zip);
    archive.load();
    for (const auto& listed : archive.getEntries()) {
      ArchiveEntryZip alone(listed->getIndex(), zip, listed->getPath(), listed->getCRC32(), listed->getSize());
      alone.getSHA1();
    }
  });
  std::printf("zip of %d entries of 2 KiB: %zu hashed and checked\n", count, hashed);
  std::printf("  one load, kept read handles: %8.3f s\n", shared);
  std::printf("  one open per entry:          %8.3f s\n", separate);
  fs::remove(zip);
  return hashed == static_cast<std::size_t>(count) ? 0 : 1;
}
