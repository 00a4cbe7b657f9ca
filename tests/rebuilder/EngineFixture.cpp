#include "EngineFixture.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "archive/sevenzip/SevenZipLibrary.h"
#include "model/DatFileSoftwareList.h"
#include "model/DatFileStandard.h"

namespace fs = std::filesystem;
using testing_support::runCommand;
using testing_support::shellQuote;

namespace engine_test {

LogCapture::LogCapture() : stream_(std::make_shared<std::ostringstream>()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
  sink->set_pattern("[%l] %v");
  auto logger = std::make_shared<spdlog::logger>("capture", sink);
  logger->set_level(spdlog::level::trace);
  previous_ = spdlog::default_logger();
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::string LogCapture::text() const {
  spdlog::default_logger()->flush();
  return stream_->str();
}

size_t LogCapture::count(const std::string& part) const {
  const std::string all = text();
  size_t found = 0;
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size())) ++found;
  return found;
}

Hashes hashesOf(const std::string& bytes) {
  char crc[9];
  const uLong value = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  std::snprintf(crc, sizeof crc, "%08lx", value);
  testing_support::TempDir scratch;
  testing_support::writeFile(scratch / "data", bytes);
  const auto result = runCommand("sha1sum " + shellQuote((scratch / "data").string()));
  if (result.exitCode != 0 || result.output.size() < 40) throw std::runtime_error("sha1sum failed");
  return Hashes{crc, result.output.substr(0, 40)};
}

std::string romXml(const std::string& name, const std::string& bytes, const std::string& extra) {
  const Hashes hashes = hashesOf(bytes);
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(bytes.size()) + "\" crc=\"" + hashes.crc +
         "\" sha1=\"" + hashes.sha1 + "\"" + (extra.empty() ? "" : " " + extra) + "/>";
}

void makeZipOfFiles(const fs::path& zip, const std::vector<std::pair<std::string, fs::path>>& files) {
  std::string command =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
      "for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])\n"
      "z.close()' " +
      shellQuote(zip.string());
  for (const auto& [name, file] : files) command += " " + shellQuote(name) + " " + shellQuote(file.string());
  const auto result = runCommand(command);
  if (result.exitCode != 0) throw std::runtime_error("zip fixture failed: " + result.output);
}

void makeZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files) {
  testing_support::TempDir staging;
  std::vector<std::pair<std::string, fs::path>> onDisk;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path file = staging / ("f" + std::to_string(i));
    testing_support::writeFile(file, files[i].second);
    onDisk.emplace_back(files[i].first, file);
  }
  makeZipOfFiles(zip, onDisk);
}

void make7z(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files) {
  testing_support::TempDir staging;
  std::string names;
  for (const auto& [name, contents] : files) {
    testing_support::writeFile(staging / name, contents);
    names += " " + shellQuote(name);
  }
  const std::string tool = testing_support::haveTool("7zz") ? "7zz" : "7z";
  const auto result =
      runCommand(tool + " a -t7z -ms=on -bd " + shellQuote(fs::absolute(archive).string()) + names, staging.path());
  if (result.exitCode != 0) throw std::runtime_error("7z fixture failed: " + result.output);
}

std::string makeChd(const fs::path& chd, const std::string& bytes) {
  testing_support::TempDir staging;
  testing_support::writeFile(staging / "raw.bin", bytes);
  auto result = runCommand("chdman createraw -f -hs 512 -us 512 -i " + shellQuote((staging / "raw.bin").string()) +
                           " -o " + shellQuote(chd.string()));
  if (result.exitCode != 0) throw std::runtime_error("chdman failed: " + result.output);
  result = runCommand("chdman info -i " + shellQuote(chd.string()));
  const size_t at = result.output.find("\nSHA1:");
  if (at == std::string::npos) throw std::runtime_error("chdman info failed: " + result.output);
  const size_t start = result.output.find_first_not_of(' ', at + 6);
  return result.output.substr(start, 40);
}

std::string mameXml(const std::string& machines) {
  return "<?xml version=\"1.0\"?>\n<mame build=\"test\">\n" + machines + "\n</mame>\n";
}

EngineTest::EngineTest()
    : sourceDir(temp / "source"), destinationDir(temp / "destination"), tempBase(temp / "tmp") {
  fs::create_directories(sourceDir);
  fs::create_directories(tempBase);
  // Without TZ the C library frees and copies its time-zone name at every
  // mktime, under a lock of its own that ThreadSanitizer cannot see, so the
  // zip library's time conversions on several workers would be reported.
  // With TZ set to the default zone it keeps the name it has.
  setenv("TZ", ":/etc/localtime", 0);
  tzset();
  // 7z and rar work needs the process-wide 7-Zip library, as in the program.
  if (!sevenZipLibrary) {
    try {
      sevenZipLibrary = loadSevenZipLibrary();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "can't load 7z.so: " << e.what();
    }
  }
}

EngineTest::~EngineTest() {
  rebuilder.reset();
  if (settings) {
    // The default temporary base is made at every construction; it is empty.
    std::error_code ec;
    const fs::path base = settings->get("Rebuilder/TempFolderDefault");
    if (!base.empty()) fs::remove_all(base, ec);
  }
}

void EngineTest::loadDat(const std::string& xml) {
  ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
  const std::string root = document.document_element().name();
  if (root == "softwarelists") {
    datFile = std::make_shared<DatFileSoftwareListCollection>(document);
  } else if (root == "softwarelist") {
    datFile = std::make_shared<DatFileSoftwareList>(document);
  } else {
    datFile = std::make_shared<DatFileStandard>(document);
  }
  datFile->load();
}

Rebuilder& EngineTest::makeRebuilder() {
  if (settings) {
    std::error_code ec;
    const fs::path base = settings->get("Rebuilder/TempFolderDefault");
    if (!base.empty()) fs::remove_all(base, ec);
  } else {
    settings = std::make_shared<Settings>();
    settings->load(temp / "no-settings.xml");
    settings->set("Rebuilder/TempFolder", tempBase.string(), false, "");
  }
  rebuilder.reset();
  rebuilder = std::make_unique<Rebuilder>(datFile, settings);
  return *rebuilder;
}

void EngineTest::prepare() {
  ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  rebuilder->buildPlaceholders();
  ASSERT_TRUE(rebuilder->prepareViews());
}

void EngineTest::analyze(const fs::path& file) { rebuilder->analyzeSourceFile(fs::directory_entry(file)); }

void EngineTest::analyzeAllAtOnce(const std::vector<fs::path>& files) {
  std::vector<std::thread> workers;
  for (const auto& file : files) {
    workers.emplace_back([this, file] { rebuilder->analyzeSourceFile(fs::directory_entry(file)); });
  }
  for (auto& worker : workers) worker.join();
}

std::vector<MatchRecord> EngineTest::recordsOf(const std::string& setName) const {
  std::vector<MatchRecord> found;
  for (const auto& record : rebuilder->matchRecords) {
    if (record.setName == setName) found.push_back(record);
  }
  return found;
}

}  // namespace engine_test
