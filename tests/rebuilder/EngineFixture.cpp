#include "EngineFixture.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "archive/sevenzip/SevenZipLibrary.h"
#include "base/StagedFile.h"
#include "model/DatFileFactory.h"

namespace fs = std::filesystem;

namespace engine_test {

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
  // A test that stopped its run leaves the next one free to write.
  resumeStagedFiles();
  if (settings) {
    // The default temporary base is made at every construction; it is empty.
    std::error_code ec;
    const fs::path base = settings->get("Rebuilder/TempFolderDefault");
    if (!base.empty()) fs::remove_all(base, ec);
  }
}

void EngineTest::loadDat(const std::string& xml) {
  ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
  datFile = makeDatFile(document);
  ASSERT_TRUE(datFile) << xml;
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

void EngineTest::loadOneRomSet(const std::string& bytes) {
  loadDat(mameXml("<machine name=\"g\">" + romXml("a.bin", bytes) + "</machine>"));
  makeRebuilder();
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
  for (const auto& record : rebuilder->run.matchRecords) {
    if (record.setName == setName) found.push_back(record);
  }
  return found;
}

}  // namespace engine_test
