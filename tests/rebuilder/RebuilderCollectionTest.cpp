// The scan over a small collection from scripts/make_collection.py: every
// rom put into the source is found once, per-set zips are whole-archive
// candidates, damaged sets and nested zips with extras are partial uses.
#include <fstream>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderCollection : public EngineTest {};

struct ManifestLine {
  std::string kind;
  fs::path path;
  size_t roms = 0;
};

TEST_F(RebuilderCollection, EveryGeneratedSourceIsFoundAndClassified) {
  const fs::path collection = temp / "collection";
  const auto made = testing_support::runCommand(
      "python3 " + testing_support::shellQuote(std::string(REBUILDER_SOURCE_DIR) + "/scripts/make_collection.py") +
      " --sets 40 --total-mb 1 --seed 3 --out " + testing_support::shellQuote(collection.string()));
  ASSERT_EQ(made.exitCode, 0) << made.output;

  loadDat(testing_support::readFile(collection / "collection.xml"));
  makeRebuilder();
  ASSERT_TRUE(rebuilder->setFolders((collection / "source").string(), destinationDir.string(), true));
  rebuilder->buildPlaceholders();
  ASSERT_TRUE(rebuilder->prepareViews());

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(collection / "source")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  analyzeAllAtOnce(files);

  std::vector<ManifestLine> manifest;
  std::ifstream lines(collection / "manifest.txt");
  for (ManifestLine line; lines >> line.kind;) {
    std::string path;
    lines >> path >> line.roms;
    line.path = collection / path;
    manifest.push_back(line);
  }
  ASSERT_FALSE(manifest.empty());

  size_t expectedRecords = 0;
  size_t zips = 0;
  size_t partials = 0;
  std::set<std::string> kinds;
  for (const auto& line : manifest) {
    kinds.insert(line.kind);
    expectedRecords += line.roms;
    if (line.kind == "zip") {
      ++zips;
      EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.count(line.path.string()), 1u) << line.path;
    }
    if (line.kind == "partial") {
      ++partials;
      EXPECT_EQ(rebuilder->run.PartialArchiveUses.count(line.path.string()), 1u) << line.path;
    }
    if (line.kind == "zip-in-zip") ++partials;  // the outer zip adds a file of its own
  }
  EXPECT_EQ(rebuilder->run.matchRecords.size(), expectedRecords);
  for (const auto& record : rebuilder->run.matchRecords) EXPECT_FALSE(record.duplicate) << record.itemName;
  EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.size(), zips);
  EXPECT_EQ(rebuilder->run.PartialArchiveUses.size(), partials);
  EXPECT_EQ(kinds.count("zip") + kinds.count("7z") + kinds.count("loose"), 3u) << "seed gives every kind";
  EXPECT_FALSE(log.contains("[error]"));
}

}  // namespace
