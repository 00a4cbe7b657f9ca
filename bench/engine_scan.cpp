// Times the source scan (analysis and matching of every source file) over a
// synthetic collection made by scripts/make_collection.py, in SHA-1 modes
// none and input, beside the floor of a plain read of the same bytes.
//
//   engine_scan [--collection DIR] [--total-mb N] [--sets N] [--modes none,input]
//
// The collection is generated into DIR (default
// /tmp/rebuilder-bench-collection) when DIR/collection.xml is missing and
// kept for later runs. Each mode runs in a child process of its own, so that
// its peak memory is its own; the files are read once beforehand, so every
// figure is taken with the page cache warm.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include "BenchSupport.h"
#include "archive/SevenZipLoader.h"
#include "base/Settings.h"
#include "model/DatFileFactory.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

std::uint64_t folderBytes(const fs::path& folder, std::uint64_t& files) {
  std::uint64_t bytes = 0;
  files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      bytes += entry.file_size();
      ++files;
    }
  }
  return bytes;
}

// One scan in SHA-1 mode `mode`, as the run does it: views and maps, the
// recursive listing, then batches of one thread per hardware thread.
int scanOnce(const fs::path& collection, SHA1CheckMode mode, const std::string& label) {
  spdlog::set_level(spdlog::level::warn);
  if (!loadSevenZip()) return 1;

  const auto loadStart = Clock::now();
  pugi::xml_document document;
  if (!document.load_file((collection / "collection.xml").c_str())) {
    std::cerr << "engine_scan: can't parse " << (collection / "collection.xml") << "\n";
    return 1;
  }
  std::shared_ptr<DatFile> datFile = makeDatFile(document);
  datFile->load();
  auto settings = std::make_shared<Settings>();
  settings->load(collection / "no-settings.xml");
  const fs::path tempBase = collection / ("tmp-" + label);
  fs::create_directories(tempBase);
  settings->set("Rebuilder/TempFolder", tempBase.string(), false, "");

  Rebuilder rebuilder(datFile, settings);
  rebuilder.sha1CheckMode = mode;
  if (!rebuilder.setFolders((collection / "source").string(), (collection / ("out-" + label)).string(), true)) {
    return 1;
  }
  rebuilder.buildPlaceholders();
  if (!rebuilder.prepareViews()) return 1;
  const double loadSeconds = secondsSince(loadStart);
  const double loadPeak = peakMiB();

  const auto scanStart = Clock::now();
  std::vector<fs::directory_entry> files;
  for (const auto& entry : fs::recursive_directory_iterator(rebuilder.getSource())) {
    if (!entry.is_directory()) files.push_back(entry);
  }
  const size_t batch = std::max(1u, std::thread::hardware_concurrency());
  for (size_t first = 0; first < files.size(); first += batch) {
    std::vector<std::thread> workers;
    for (size_t i = first; i < std::min(files.size(), first + batch); ++i) {
      workers.emplace_back([&rebuilder, &files, i] { rebuilder.analyzeSourceFile(files[i]); });
    }
    for (auto& worker : workers) worker.join();
  }
  const double scanSeconds = secondsSince(scanStart);

  size_t firsts = 0;
  for (const auto& record : rebuilder.run.matchRecords) firsts += record.duplicate ? 0 : 1;
  std::printf("sha1 %-5s  load+views %6.2f s (peak %7.1f MiB)  scan %6.2f s  peak %7.1f MiB  "
              "%zu files, %zu records (%zu first), %zu whole-archive candidates, %zu partial\n",
              label.c_str(), loadSeconds, loadPeak, scanSeconds, peakMiB(), files.size(), rebuilder.run.matchRecords.size(),
              firsts, rebuilder.run.WholeArchiveCandidates.size(), rebuilder.run.PartialArchiveUses.size());
  std::fflush(stdout);

  std::error_code ec;
  fs::remove_all(tempBase, ec);
  fs::remove_all(collection / ("out-" + label), ec);
  fs::remove_all(settings->get("Rebuilder/TempFolderDefault"), ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's start-up does: the time zone is read once, not at
  // every zip archive's time conversion under the C library's lock.
  setenv("TZ", ":/etc/localtime", 0);
  fs::path collection = "/tmp/rebuilder-bench-collection";
  std::string totalMb = "1024";
  std::string sets = "2000";
  std::string modes = "none,input";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--collection") {
      collection = argv[i + 1];
    } else if (option == "--total-mb") {
      totalMb = argv[i + 1];
    } else if (option == "--sets") {
      sets = argv[i + 1];
    } else if (option == "--modes") {
      modes = argv[i + 1];
    } else {
      std::cerr << "usage: engine_scan [--collection DIR] [--total-mb N] [--sets N] [--modes none,input]\n";
      return 2;
    }
  }

  if (!fs::exists(collection / "collection.xml")) {
    const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "scripts" / "make_collection.py";
    fs::remove_all(collection);
    const double made = timeCommand("python3 " + shellQuote(script.string()) + " --out " +
                                    shellQuote(collection.string()) + " --sets " + sets + " --total-mb " + totalMb);
    std::printf("generated the collection in %.1f s\n", made);
  }

  std::uint64_t files = 0;
  const std::uint64_t bytes = folderBytes(collection / "source", files);
  std::printf("collection %s: %llu files, %.1f MiB, %u hardware threads\n", collection.c_str(),
              static_cast<unsigned long long>(files), bytes / 1048576.0, std::thread::hardware_concurrency());

  // The floor: a plain read of every byte, then a test of every 7z source.
  const std::string source = shellQuote((collection / "source").string());
  timeCommand("find " + source + " -type f -exec cat {} + > /dev/null");  // warms the page cache
  const double catSeconds = timeCommand("find " + source + " -type f -exec cat {} + > /dev/null");
  const double testSeconds = timeCommand("find " + source + " -name '*.7z' -exec 7z t -bso0 -bsp0 {} \\;");
  std::printf("floor: cat of every source file %.2f s; 7z t of the 7z sources %.2f s\n", catSeconds, testSeconds);
  std::fflush(stdout);

  std::stringstream list(modes);
  for (std::string mode; std::getline(list, mode, ',');) {
    SHA1CheckMode code = SHA1CheckMode::Input;
    if (mode == "none") {
      code = SHA1CheckMode::None;
    } else if (mode != "input") {
      std::cerr << "engine_scan: unknown mode " << mode << "\n";
      return 2;
    }
    const pid_t child = fork();
    if (child == 0) _exit(scanOnce(collection, code, mode));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << "engine_scan: the " << mode << " scan failed\n";
      return 1;
    }
  }
  return 0;
}
