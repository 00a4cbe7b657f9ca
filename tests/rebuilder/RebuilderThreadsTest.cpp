// Matching on many threads at once (run under ThreadSanitizer by
// `make test-tsan`), and the bound on the depth of stored archives.
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderThreads : public EngineTest {};

TEST_F(RebuilderThreads, ExactlyOneFirstMatchPerTargetWhateverTheTiming) {
  const std::string rom = patternBytes(5000, 11);
  loadDat(mameXml("<machine name=\"s1\">" + romXml("a.bin", rom) + "</machine><machine name=\"s2\">" +
                  romXml("b.bin", rom) + "</machine>"));
  makeRebuilder();
  prepare();
  std::vector<fs::path> files;
  for (int i = 0; i < 24; ++i) {
    files.push_back(sourceDir / ("copy" + std::to_string(i) + ".bin"));
    writeFile(files.back(), rom);
  }
  analyzeAllAtOnce(files);

  ASSERT_EQ(rebuilder->run.matchRecords.size(), 48u);
  for (const std::string set : {"s1", "s2"}) {
    size_t firsts = 0;
    for (const auto& record : recordsOf(set)) firsts += record.duplicate ? 0 : 1;
    EXPECT_EQ(firsts, 1u) << set;
  }
  for (const auto& [crc, targets] : rebuilder->WantedByCrc) {
    for (const auto& target : targets) EXPECT_TRUE(target.isMatched());
  }
}

TEST_F(RebuilderThreads, StoredArchivesOfTheSameNameGetFoldersOfTheirOwn) {
  const std::string rom = patternBytes(3000, 12);
  const std::string whole = patternBytes(3100, 13);
  loadDat(mameXml("<machine name=\"g\">" + romXml("a.bin", rom) + "</machine><machine name=\"w\">" +
                  romXml("w.bin", whole) + "</machine>"));
  makeRebuilder();
  prepare();
  makeZip(temp / "inner.zip", {{"a.bin", rom}});
  std::vector<fs::path> files;
  for (int i = 0; i < 8; ++i) {
    const fs::path folder = sourceDir / ("d" + std::to_string(i));
    fs::create_directories(folder);
    files.push_back(folder / "game.zip");
    makeZipOfFiles(files.back(), {{"inner.zip", temp / "inner.zip"}});
    files.push_back(folder / "w.zip");
    makeZip(files.back(), {{"w.bin", whole}});
  }
  analyzeAllAtOnce(files);

  const auto records = recordsOf("g");
  ASSERT_EQ(records.size(), 8u);
  std::set<std::string> copies;
  for (const auto& record : records) copies.insert(record.sourceArchivePath);
  EXPECT_EQ(copies.size(), 8u);
  // Every unpacked inner zip is exactly set g, every w.zip exactly set w;
  // the first candidate of each set names it.
  EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.size(), 16u);
  ASSERT_EQ(rebuilder->run.WholeArchiveNames.size(), 2u);
  EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.count(rebuilder->run.WholeArchiveNames.at("w")), 1u);
  EXPECT_EQ(rebuilder->run.sourceArchives.size(), 24u);  // every outer, inner and whole zip
  EXPECT_FALSE(log.contains("[error]"));
}

TEST_F(RebuilderThreads, NestingStopsAtEightLevels) {
  constexpr int kLevels = 10;
  std::vector<std::string> roms;
  std::string machines = "<machine name=\"g\">";
  for (int i = 0; i < kLevels; ++i) {
    roms.push_back(patternBytes(200 + i, 20 + i));
    machines += romXml("r" + std::to_string(i) + ".bin", roms.back());
  }
  loadDat(mameXml(machines + "</machine>"));
  makeRebuilder();
  prepare();

  // d0.zip holds r0.bin and d1.zip, which holds r1.bin and d2.zip, and so on.
  fs::path inner;
  for (int i = kLevels - 1; i >= 0; --i) {
    const fs::path rom = temp / ("r" + std::to_string(i) + ".bin");
    writeFile(rom, roms[i]);
    const fs::path zip = temp / ("d" + std::to_string(i) + ".zip");
    std::vector<std::pair<std::string, fs::path>> files{{rom.filename().string(), rom}};
    if (!inner.empty()) files.emplace_back(inner.filename().string(), inner);
    makeZipOfFiles(i == 0 ? sourceDir / zip.filename() : zip, files);
    inner = zip;
  }
  analyze(sourceDir / "d0.zip");

  std::set<std::string> matched;
  for (const auto& record : rebuilder->run.matchRecords) matched.insert(record.itemName);
  std::set<std::string> expected;
  for (int i = 0; i <= 8; ++i) expected.insert("r" + std::to_string(i) + ".bin");
  EXPECT_EQ(matched, expected);
  EXPECT_EQ(log.count("is nested too deeply, skipped"), 1u);
  // Named by the source archive and the path inside it, not by a temporary copy.
  fs::path chain = sourceDir / "d0.zip";
  for (int i = 1; i < kLevels; ++i) chain /= "d" + std::to_string(i) + ".zip";
  EXPECT_TRUE(log.contains("[warning] " + chain.string() + " is nested too deeply, skipped")) << log.text();
}

}  // namespace
