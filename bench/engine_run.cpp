// Times whole rebuild runs (views, scan, destination check, planning and
// writing) over generated collections, beside the floor of a plain copy of
// the same bytes (cp -r of the source):
//   zips-to-zip    complete per-set zips, split zip output (whole-archive copies)
//   loose-to-zip   the same roms as loose files, packed into zips
//   zips-to-7z     the per-set zips, written as 7z archives
//   second-run     zips-to-zip again over its complete destination
//
//   engine_run [--folder DIR] [--sets N] [--roms N] [--rom-kb N]
//
// The collection is generated into DIR (default /tmp/rebuilder-bench-run)
// when DIR/run.xml is missing and kept for later runs. Each run is made in a
// child process of its own (its peak memory is its own), with the page cache
// warm.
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
#include <string>
#include <thread>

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

std::uint64_t folderBytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

// Writes run.xml, zips/ (one zip per set, exactly its roms) and loose/ (the
// same roms as loose files, one folder per set). Rom bytes are half random,
// half repeated, so that they compress a little, as real roms do.
void generate(const fs::path& folder, int sets, int roms, int romKb) {
  const fs::path script = folder / "generate.py";
  fs::create_directories(folder);
  std::ofstream(script) << R"PY(
import hashlib, os, random, sys, zipfile, zlib
out, sets, roms, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(1)
xml = ['<?xml version="1.0"?>', '<mame build="bench">']
os.makedirs(os.path.join(out, "zips"), exist_ok=True)
for s in range(sets):
    name = "set%05d" % s
    xml.append('<machine name="%s"><description>%s</description><year>1990</year>' % (name, name))
    os.makedirs(os.path.join(out, "loose", name), exist_ok=True)
    with zipfile.ZipFile(os.path.join(out, "zips", name + ".zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for r in range(roms):
            size = max(1, int(kb * 1024 * rng.uniform(0.5, 1.5)))
            half = rng.randbytes(size // 2)
            data = (half + half[: max(1, size // 16)] * 16)[:size]
            rom = "%s_%d.bin" % (name, r)
            z.writestr(rom, data)
            with open(os.path.join(out, "loose", name, rom), "wb") as f:
                f.write(data)
            xml.append('<rom name="%s" size="%d" crc="%08x" sha1="%s"/>' % (rom, size, zlib.crc32(data), hashlib.sha1(data).hexdigest()))
    xml.append('</machine>')
xml.append('</mame>')
open(os.path.join(out, "run.xml"), "w").write("\n".join(xml) + "\n")
)PY";
  const double made = timeCommand("python3 " + shellQuote(script.string()) + " " + shellQuote(folder.string()) + " " +
                                   std::to_string(sets) + " " + std::to_string(roms) + " " + std::to_string(romKb));
  std::printf("generated the collection in %.1f s\n", made);
}

// One whole run in this process: from sourceName to outName.
int runOnce(const fs::path& folder, const std::string& sourceName, const std::string& outName, int destinationType,
            const std::string& label) {
  spdlog::set_level(spdlog::level::warn);
  if (!loadSevenZip()) return 1;
  pugi::xml_document document;
  if (!document.load_file((folder / "run.xml").c_str())) return 1;
  std::shared_ptr<DatFile> datFile = makeDatFile(document);
  datFile->load();
  auto settings = std::make_shared<Settings>();
  settings->load(folder / "no-settings.xml");
  const fs::path tempBase = folder / ("tmp-" + outName);
  fs::create_directories(tempBase);
  settings->set("Rebuilder/TempFolder", tempBase.string(), false, "");

  const auto start = Clock::now();
  {
    Rebuilder rebuilder(datFile, settings);
    rebuilder.destinationType = destinationType;
    if (!rebuilder.setFolders((folder / sourceName).string(), (folder / outName).string(), true)) return 1;
    rebuilder.rebuild();
    std::error_code ec;
    fs::remove_all(settings->get("Rebuilder/TempFolderDefault"), ec);
  }
  const double seconds = secondsSince(start);
  const std::uint64_t bytes = folderBytes(folder / outName);
  std::printf("%-13s %7.2f s  %8.1f MiB written  peak %7.1f MiB\n", label.c_str(), seconds, bytes / 1048576.0,
              peakMiB());
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(tempBase, ec);
  return 0;
}

int inChild(const fs::path& folder, const std::string& sourceName, const std::string& outName, int type,
            const std::string& label) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) _exit(runOnce(folder, sourceName, outName, type, label));
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "engine_run: the " << label << " run failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = "/tmp/rebuilder-bench-run";
  int sets = 300;
  int roms = 5;
  int romKb = 48;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") {
      folder = argv[i + 1];
    } else if (option == "--sets") {
      sets = std::atoi(argv[i + 1]);
    } else if (option == "--roms") {
      roms = std::atoi(argv[i + 1]);
    } else if (option == "--rom-kb") {
      romKb = std::atoi(argv[i + 1]);
    } else {
      std::cerr << "usage: engine_run [--folder DIR] [--sets N] [--roms N] [--rom-kb N]\n";
      return 2;
    }
  }
  if (!fs::exists(folder / "run.xml")) {
    fs::remove_all(folder);
    generate(folder, sets, roms, romKb);
  }
  for (const char* out : {"out-zip", "out-loose", "out-7z", "floor"}) fs::remove_all(folder / out);

  const std::string zips = shellQuote((folder / "zips").string());
  const std::string loose = shellQuote((folder / "loose").string());
  const std::string floor = shellQuote((folder / "floor").string());
  timeCommand("cat " + zips + "/* > /dev/null; find " + loose + " -type f -exec cat {} + > /dev/null");
  std::printf("collection %s: zips %.1f MiB, loose %.1f MiB, %u hardware threads\n", folder.c_str(),
              folderBytes(folder / "zips") / 1048576.0, folderBytes(folder / "loose") / 1048576.0,
              std::thread::hardware_concurrency());
  const double copyZips = timeCommand("cp -r " + zips + " " + floor);
  fs::remove_all(folder / "floor");
  const double copyLoose = timeCommand("cp -r " + loose + " " + floor);
  fs::remove_all(folder / "floor");
  std::printf("floor: cp -r of the zips %.2f s, of the loose files %.2f s\n", copyZips, copyLoose);

  if (inChild(folder, "zips", "out-zip", ArchiveType::Zip, "zips-to-zip")) return 1;
  if (inChild(folder, "loose", "out-loose", ArchiveType::Zip, "loose-to-zip")) return 1;
  if (inChild(folder, "zips", "out-7z", ArchiveType::SevenZip, "zips-to-7z")) return 1;
  if (inChild(folder, "zips", "out-zip", ArchiveType::Zip, "second-run")) return 1;
  for (const char* out : {"out-zip", "out-loose", "out-7z"}) fs::remove_all(folder / out);
  return 0;
}
