// Shared scaffolding of the engine's tests: a data file loaded from XML
// text, a Rebuilder over it with its folders in a temporary folder, a
// capture of the log, and fixtures made with independent tools (zlib and
// sha1sum for hashes, Python's zipfile for zips, 7zz for 7z, chdman).
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <spdlog/logger.h>

#include "Fixtures.h"
#include "TestSupport.h"
#include "app/Settings.h"
#include "model/DatFile.h"
#include "model/MachineView.h"
#include "rebuilder/Rebuilder.h"

namespace engine_test {

using testing_support::make7z;
using testing_support::makeChd;
using testing_support::makeZip;
using testing_support::makeZipOfFiles;
using testing_support::mameXml;
using testing_support::romXml;

// Sends everything the default logger writes, at every level, into a text
// while it lives; restores the previous logger afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  // How often part occurs in the log.
  size_t count(const std::string& part) const;

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::shared_ptr<spdlog::logger> previous_;
};

struct Hashes {
  std::string crc;   // 8 lower-case hexadecimal digits
  std::string sha1;  // 40 lower-case hexadecimal digits
};

// CRC-32 (zlib) and SHA-1 (sha1sum) of some bytes.
Hashes hashesOf(const std::string& bytes);



class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Loads a data file from XML text: "mame" gives a standard list,
  // "softwarelist" one list and "softwarelists" a collection.
  void loadDat(const std::string& xml);
  // A new Rebuilder over the loaded data file, with "Rebuilder/TempFolder"
  // inside the test's folder.
  Rebuilder& makeRebuilder();
  // setFolders over source/ and destination/, the placeholders and views.
  void prepare();
  // Analyses one source file as a worker would.
  void analyze(const std::filesystem::path& file);
  // Analyses every file on a thread of its own, all at once.
  void analyzeAllAtOnce(const std::vector<std::filesystem::path>& files);
  // The records made so far for a set, in order.
  std::vector<MatchRecord> recordsOf(const std::string& setName) const;

  testing_support::TempDir temp;
  std::filesystem::path sourceDir;
  std::filesystem::path destinationDir;
  std::filesystem::path tempBase;
  pugi::xml_document document;
  std::shared_ptr<DatFile> datFile;
  std::shared_ptr<Settings> settings;
  std::unique_ptr<Rebuilder> rebuilder;
  LogCapture log;
};

}  // namespace engine_test
