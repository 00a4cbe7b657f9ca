// The destination check: the scan and the state of each match record.
#include <map>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

const std::string kRom = patternBytes(1000, 5);

class RebuilderDestination : public EngineTest {
 protected:
  void build(int destinationType, SHA1CheckMode mode = SHA1CheckMode::Input) {
    loadOneRomSet(kRom);
    rebuilder->destinationType = destinationType;
    rebuilder->sha1CheckMode = mode;
    prepare();
    writeFile(sourceDir / "a.bin", kRom);
    analyze(sourceDir / "a.bin");
    ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  }
  MatchRecord& check() {
    rebuilder->scanDestination(destinationDir, rebuilder->run.DestinationFiles, nullptr);
    MatchRecord& record = rebuilder->run.matchRecords[0];
    rebuilder->checkDestinationFile(record);
    return record;
  }
};

// The records of one container, checked together against one reading of
// it, get the states that checking each on its own gives.
TEST_F(RebuilderDestination, ContainerCheckedOnceGivesEachRecordItsState) {
  const std::string right = patternBytes(700, 1);
  const std::string wrong = patternBytes(701, 2);
  const std::string missing = patternBytes(702, 3);
  loadDat(mameXml("<machine name=\"g\">" + romXml("right.bin", right) + romXml("wrong.bin", wrong) +
                  romXml("missing.bin", missing) + "</machine>"));
  makeRebuilder();
  rebuilder->destinationType = ArchiveType::Zip;
  prepare();
  for (const auto& [name, bytes] : {std::pair{"right.bin", right}, {"wrong.bin", wrong}, {"missing.bin", missing}}) {
    writeFile(sourceDir / name, bytes);
    analyze(sourceDir / name);
  }
  makeZip(destinationDir / "g.zip", {{"right.bin", right}, {"wrong.bin", patternBytes(701, 9)}});
  rebuilder->scanDestination(destinationDir, rebuilder->run.DestinationFiles, nullptr);
  std::vector<MatchRecord*> records;
  for (auto& record : rebuilder->run.matchRecords) records.push_back(&record);
  ASSERT_EQ(records.size(), 3u);
  rebuilder->checkDestinationContainer(records.front()->destinationContainer, records);
  std::map<std::string, RecordState> states;
  for (const auto* record : records) states[record->itemName] = record->state;
  EXPECT_EQ(states, (std::map<std::string, RecordState>{{"missing.bin", RecordState::Absent},
                                                        {"right.bin", RecordState::Present},
                                                        {"wrong.bin", RecordState::Replace}}));
  EXPECT_EQ(rebuilder->run.CheckedContainers.count(records.front()->destinationContainer), 1u);

  writeFile(destinationDir / "g.zip", "no zip at all");
  rebuilder->checkDestinationContainer(records.front()->destinationContainer, records);
  for (const auto* record : records) EXPECT_EQ(record->state, RecordState::Replace) << record->itemName;
}

TEST_F(RebuilderDestination, ScanCountsEveryEntryAndLowerCasesPaths) {
  build(ArchiveType::Zip);
  writeFile(destinationDir / "Sub" / "File.BIN", "x");
  std::vector<std::uint64_t> counts;
  rebuilder->scanDestination(destinationDir, rebuilder->run.DestinationFiles,
                             [&](std::uint64_t count, const fs::path&) { counts.push_back(count); });
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(rebuilder->run.DestinationFiles.count(toLower((destinationDir / "Sub" / "File.BIN").string())));
}

TEST_F(RebuilderDestination, ZipEntryWithOtherCrcWillBeReplaced) {
  build(ArchiveType::Zip);
  makeZip(destinationDir / "g.zip", {{"a.bin", patternBytes(1000, 6)}});
  MatchRecord& record = check();
  EXPECT_EQ(record.state, RecordState::Replace);
  EXPECT_TRUE(log.contains("[trace] " + record.destinationContainer + " a.bin will be replaced"));
  EXPECT_EQ(rebuilder->run.CheckedContainers.count(record.destinationContainer), 1u);
}

TEST_F(RebuilderDestination, PlainEqualFileAlreadyExistsAndNamesNoContainer) {
  build(ArchiveType::None);
  writeFile(destinationDir / "g" / "a.bin", kRom);
  MatchRecord& record = check();
  EXPECT_EQ(record.state, RecordState::Present);
  EXPECT_TRUE(log.contains("[trace] " + record.destinationFile + " already exists"));
  EXPECT_TRUE(rebuilder->run.CheckedContainers.empty());
}

// Here letter case tells files apart: a name that differs only in case is
// another file, and the wanted one is written beside it.
TEST_F(RebuilderDestination, NameDifferingInCaseOnlyIsAbsent) {
  build(ArchiveType::None);
  writeFile(destinationDir / "g" / "A.BIN", patternBytes(1000, 9));
  EXPECT_EQ(check().state, RecordState::Absent);
}

// Mode "output": the record carries no SHA-1, so the data file's decides.
TEST_F(RebuilderDestination, OutputModeUsesTheWantedSha1) {
  build(ArchiveType::None, SHA1CheckMode::Output);
  EXPECT_TRUE(rebuilder->run.matchRecords[0].sha1.empty());
  writeFile(destinationDir / "g" / "a.bin", kRom);
  EXPECT_EQ(check().state, RecordState::Present);
}

}  // namespace
