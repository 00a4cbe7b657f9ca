// Shared scaffolding of the engine's tests: a data file loaded from XML
// text, a Rebuilder over it with its folders in a temporary folder, a
// capture of the log, and the shared helpers the engine's tests use, among
// them fixtures made with independent tools (zlib and sha1sum for hashes,
// Python's zipfile for zips, 7zz for 7z, chdman).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "Fixtures.h"
#include "TestSupport.h"
#include "base/Settings.h"
#include "model/DatFile.h"
#include "model/MachineView.h"
#include "rebuilder/Rebuilder.h"

namespace engine_test {

using testing_support::Hashes;
using testing_support::hashesOf;
using testing_support::LogCapture;
using testing_support::make7z;
using testing_support::makeChd;
using testing_support::makeZip;
using testing_support::makeZipOfFiles;
using testing_support::mameXml;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::romXml;
using testing_support::writeFile;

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
  // loadDat of a standard list whose one set "g" holds one rom "a.bin" of
  // the bytes, then makeRebuilder.
  void loadOneRomSet(const std::string& bytes);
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
