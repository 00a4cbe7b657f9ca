// Writing sets: placing files (copy, move, links), copying entries between
// archives, and writing groups with the removal of used sources.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "archive/ArchiveFactory.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderWrite : public EngineTest {
 protected:
  RebuilderWrite() {
    loadOneRomSet(patternBytes(10, 1));
    EXPECT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  }

  // A Place group of one loose file to the given destination files.
  std::vector<MatchRecord> placeGroup(const fs::path& file, const std::vector<fs::path>& targets) {
    std::vector<MatchRecord> records;
    for (const auto& target : targets) {
      MatchRecord record;
      record.sourceEntryPath = file.string();
      record.destinationFile = target.string();
      record.kind = ArchiveType::File;
      rebuilder->groupPairs.emplace_back(file, target);
      rebuilder->groupIndices.push_back(records.size());
      records.push_back(record);
    }
    rebuilder->groupMode = GroupMode::Place;
    return records;
  }

  std::string bytes = patternBytes(5000, 7);
};

// Neither a copy nor a move replaces an existing file: it has no backup (only
// a record found present and different is replaced, after its backup).
TEST_F(RebuilderWrite, CopyAndMoveRefuseAnExistingFile) {
  writeFile(sourceDir / "f", bytes);
  writeFile(destinationDir / "x" / "f", "old");
  EXPECT_FALSE(rebuilder->placeFile(sourceDir / "f", destinationDir / "x" / "f", false));
  EXPECT_TRUE(log.contains("[error] can't copy file from " + (sourceDir / "f").string() + " to " +
                           (destinationDir / "x" / "f").string()));
  EXPECT_EQ(readFile(destinationDir / "x" / "f"), "old");

  EXPECT_FALSE(rebuilder->placeFile(sourceDir / "f", destinationDir / "x" / "f", true));
  EXPECT_TRUE(log.contains("[error] can't move file from " + (sourceDir / "f").string() + " to " +
                           (destinationDir / "x" / "f").string()));
  EXPECT_EQ(readFile(destinationDir / "x" / "f"), "old");
  EXPECT_EQ(readFile(sourceDir / "f"), bytes);
}

TEST_F(RebuilderWrite, PlacementMakesFoldersAndLinks) {
  writeFile(sourceDir / "f", bytes);
  ASSERT_TRUE(rebuilder->placeFile(sourceDir / "f", destinationDir / "a" / "b" / "copy", false));
  EXPECT_EQ(readFile(destinationDir / "a" / "b" / "copy"), bytes);
  EXPECT_TRUE(log.contains(" copied"));

  rebuilder->linkMode = LinkMode::Hard;
  ASSERT_TRUE(rebuilder->placeFile(sourceDir / "f", destinationDir / "hard", false));
  struct stat one {};
  struct stat two {};
  stat((sourceDir / "f").c_str(), &one);
  stat((destinationDir / "hard").c_str(), &two);
  EXPECT_EQ(one.st_ino, two.st_ino);
  EXPECT_FALSE(rebuilder->placeFile(sourceDir / "f", destinationDir / "hard", false));
  EXPECT_TRUE(log.contains("can't link file from"));

  rebuilder->linkMode = LinkMode::Symbolic;
  ASSERT_TRUE(rebuilder->placeFile(sourceDir / "f", destinationDir / "sym", true));
  EXPECT_TRUE(fs::is_symlink(destinationDir / "sym"));
  EXPECT_TRUE(fs::exists(sourceDir / "f")) << "a symbolic link never leaves its target removed";
  EXPECT_TRUE(log.contains(" linked"));
}

TEST_F(RebuilderWrite, SymbolicModeCopiesATemporaryFileAndLogsItAsCopied) {
  const fs::path folder = Rebuilder::makeTempFolder("unpacked", settings);
  writeFile(folder / "f", bytes);
  rebuilder->linkMode = LinkMode::Symbolic;
  ASSERT_TRUE(rebuilder->placeFile(folder / "f", destinationDir / "f", false));
  EXPECT_FALSE(fs::is_symlink(destinationDir / "f")) << "a link would point at nothing after the clean-up";
  EXPECT_EQ(readFile(destinationDir / "f"), bytes);
  EXPECT_TRUE(log.contains((folder / "f").string() + " -> " + (destinationDir / "f").string() + " copied"));
  EXPECT_FALSE(log.contains(" linked"));
}

// One loose file for three destinations in delete mode: copied twice, moved
// last; when a placement fails, the last one copies and the file stays.
TEST_F(RebuilderWrite, LooseFileForThreeDestinationsMovesOnlyLast) {
  rebuilder->deleteSources = true;
  writeFile(sourceDir / "f", bytes);
  auto records = placeGroup(sourceDir / "f", {destinationDir / "1" / "f", destinationDir / "2" / "f",
                                               destinationDir / "3" / "f"});
  rebuilder->rebuildContainer(records);
  for (const char* n : {"1", "2", "3"}) EXPECT_EQ(readFile(destinationDir / n / "f"), bytes) << n;
  EXPECT_FALSE(fs::exists(sourceDir / "f"));
  EXPECT_FALSE(log.contains(" removed")) << "a moved file is not removed again";
  for (const auto& record : records) EXPECT_TRUE(record.done);
  EXPECT_TRUE(rebuilder->groupPairs.empty());
  EXPECT_TRUE(rebuilder->groupIndices.empty());

  writeFile(sourceDir / "g", bytes);
  writeFile(destinationDir / "5" / "g", "in the way");
  records = placeGroup(sourceDir / "g", {destinationDir / "4" / "g", destinationDir / "5" / "g",
                                         destinationDir / "6" / "g"});
  rebuilder->ledger.reset(records);
  rebuilder->rebuildContainer(records);
  EXPECT_EQ(readFile(destinationDir / "6" / "g"), bytes);
  EXPECT_EQ(readFile(sourceDir / "g"), bytes) << "a failed group keeps its source";
  for (const auto& record : records) EXPECT_FALSE(record.done);
}

// A destination found different (to replace) is replaced by a copy too.
TEST_F(RebuilderWrite, PresentAndDifferentFileIsReplacedByTheCopy) {
  writeFile(sourceDir / "f", bytes);
  writeFile(destinationDir / "g" / "a.bin", "wrong");
  auto records = placeGroup(sourceDir / "f", {destinationDir / "g" / "a.bin"});
  records[0].state = RecordState::Replace;
  rebuilder->rebuildContainer(records);
  EXPECT_TRUE(records[0].done);
  EXPECT_EQ(readFile(destinationDir / "g" / "a.bin"), bytes);
  EXPECT_EQ(readFile(sourceDir / "f"), bytes);
}

// 7z to zip goes through a temporary folder that is gone afterwards, also
// when unpacking fails.
TEST_F(RebuilderWrite, CopyBetweenFormatsGoesThroughATemporaryFolder) {
  make7z(sourceDir / "s.7z", {{"x.bin", bytes}});
  auto source = createArchive(sourceDir / "s.7z");
  ASSERT_TRUE(rebuilder->copyArchiveEntries(source, destinationDir / "t.zip", {{"x.bin", "sub/y.bin"}}));
  auto target = createArchive(destinationDir / "t.zip");
  auto entry = target->getEntry("sub/y.bin");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getCRC32String(), hashesOf(bytes).crc);
  EXPECT_FALSE(fs::exists(tempBase / "_rebuilder_" / "s"));

  EXPECT_FALSE(rebuilder->copyArchiveEntries(source, destinationDir / "t.zip", {{"missing.bin", "m.bin"}}));
  EXPECT_FALSE(fs::exists(tempBase / "_rebuilder_" / "s"));
}

// Delete mode with a zip source: an entry used by two containers goes only
// after the second group, the archive once it is empty; a failed pack
// removes none of its loose files.
TEST_F(RebuilderWrite, DeleteModeRemovesSourcesOnlyAfterTheirLastGroup) {
  rebuilder->deleteSources = true;
  makeZip(sourceDir / "s.zip", {{"x.bin", bytes}});
  const std::string zip = (sourceDir / "s.zip").string();
  std::vector<MatchRecord> records(2);
  for (int i = 0; i < 2; ++i) {
    records[i].sourceArchivePath = zip;
    records[i].sourceEntryPath = "x.bin";
    records[i].itemName = "x.bin";
    records[i].kind = ArchiveType::Zip;
    records[i].destinationContainer = (destinationDir / ("c" + std::to_string(i) + ".zip")).string();
  }
  for (int i = 0; i < 2; ++i) {
    rebuilder->groupMode = GroupMode::Copy;
    rebuilder->groupSourceArchive = zip;
    rebuilder->groupContainer = records[i].destinationContainer;
    rebuilder->groupPairs = {{"x.bin", "x.bin"}};
    rebuilder->groupIndices = {static_cast<std::uint64_t>(i)};
    rebuilder->rebuildContainer(records);
    EXPECT_EQ(fs::exists(sourceDir / "s.zip"), i == 0) << i;
  }

  writeFile(sourceDir / "l1", bytes);
  writeFile(sourceDir / "l2", bytes);
  writeFile(destinationDir / "bad.zip", "this is no zip");
  std::vector<MatchRecord> loose(2);
  rebuilder->groupMode = GroupMode::Pack;
  rebuilder->groupContainer = (destinationDir / "bad.zip").string();
  rebuilder->groupSourceArchive.clear();
  rebuilder->groupPairs = {{sourceDir / "l1", "l1"}, {sourceDir / "l2", "l2"}};
  rebuilder->groupIndices = {0, 1};
  loose[0].sourceEntryPath = (sourceDir / "l1").string();
  loose[1].sourceEntryPath = (sourceDir / "l2").string();
  rebuilder->rebuildContainer(loose);
  EXPECT_TRUE(fs::exists(sourceDir / "l1"));
  EXPECT_TRUE(fs::exists(sourceDir / "l2"));
}

// A symbolic link in the source is placed by its content, whatever the link
// mode: a link moved or hard-linked into the destination would dangle once
// its target goes. In delete mode the link itself goes, its target stays.
TEST_F(RebuilderWrite, ALinkInTheSourceIsPlacedByItsContent) {
  writeFile(temp / "elsewhere" / "f", bytes);
  fs::create_symlink(temp / "elsewhere" / "f", sourceDir / "link");
  const std::pair<LinkMode, bool> cases[] = {
      {LinkMode::None, false}, {LinkMode::None, true}, {LinkMode::Hard, false}, {LinkMode::Hard, true},
      {LinkMode::Symbolic, false}, {LinkMode::Symbolic, true}};
  int n = 0;
  for (const auto& [mode, move] : cases) {
    const std::string label = std::to_string(static_cast<int>(mode)) + (move ? " move" : " copy");
    if (!fs::is_symlink(fs::symlink_status(sourceDir / "link"))) {
      fs::create_symlink(temp / "elsewhere" / "f", sourceDir / "link");
    }
    rebuilder->linkMode = mode;
    const fs::path target = destinationDir / std::to_string(n++);
    ASSERT_TRUE(rebuilder->placeFile(sourceDir / "link", target, move)) << label;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target))) << label;
    EXPECT_EQ(readFile(target), bytes) << label;
    struct stat placed {};
    struct stat original {};
    stat(target.c_str(), &placed);
    stat((temp / "elsewhere" / "f").c_str(), &original);
    EXPECT_NE(placed.st_ino, original.st_ino) << label << ": a copy, not a hard link";
    EXPECT_EQ(readFile(temp / "elsewhere" / "f"), bytes) << label;
    EXPECT_EQ(fs::exists(fs::symlink_status(sourceDir / "link")), !move) << label;
  }
}

// In delete mode a source that is the very file it serves (a hard link of
// the destination file, as a bind mount or a link would give) is kept.
TEST_F(RebuilderWrite, ASourceThatIsItsOwnDestinationIsKept) {
  rebuilder->deleteSources = true;
  rebuilder->destinationType = ArchiveType::None;
  writeFile(destinationDir / "g" / "a.bin", bytes);
  fs::create_hard_link(destinationDir / "g" / "a.bin", sourceDir / "a.bin");
  auto records = placeGroup(sourceDir / "a.bin", {destinationDir / "g" / "a.bin"});
  records[0].state = RecordState::Present;
  rebuilder->groupPairs.clear();
  rebuilder->rebuildContainer(records);
  EXPECT_TRUE(records[0].done);
  EXPECT_TRUE(fs::exists(sourceDir / "a.bin"));
  EXPECT_EQ(readFile(destinationDir / "g" / "a.bin"), bytes);
  EXPECT_TRUE(log.contains((sourceDir / "a.bin").string() + " is also the destination file"));
}

// A failed write is counted, so that the run can end with its own exit code.
TEST_F(RebuilderWrite, FailedWritesAreCounted) {
  writeFile(sourceDir / "f", bytes);
  writeFile(destinationDir / "x", "old");
  EXPECT_EQ(rebuilder->getWriteFailures(), 0u);
  EXPECT_FALSE(rebuilder->placeFile(sourceDir / "f", destinationDir / "x", false));
  EXPECT_EQ(rebuilder->getWriteFailures(), 1u);
  EXPECT_TRUE(rebuilder->placeFile(sourceDir / "f", destinationDir / "y", false));
  EXPECT_EQ(rebuilder->getWriteFailures(), 1u);
}

// Delete mode: a source used by two groups, whose first group is written
// and whose second fails, stays whole, an entry of an archive as well as a
// loose file.
TEST_F(RebuilderWrite, DeleteModeKeepsASourceThatStillFeedsAFailedGroup) {
  rebuilder->deleteSources = true;
  makeZip(sourceDir / "s.zip", {{"x.bin", bytes}});
  writeFile(sourceDir / "loose", bytes);
  const std::string zip = (sourceDir / "s.zip").string();
  // The second group's target cannot be written: a zip that is none, a
  // file already in the way.
  writeFile(destinationDir / "bad.zip", "this is no zip");
  writeFile(destinationDir / "in the way" / "x.bin", "old");
  const fs::path targets[] = {destinationDir / "good.zip", destinationDir / "bad.zip"};
  const fs::path files[] = {destinationDir / "good" / "x.bin", destinationDir / "in the way" / "x.bin"};
  for (const bool loose : {false, true}) {
    SCOPED_TRACE(loose ? "loose file" : "zip entry");
    std::vector<MatchRecord> records(2);
    for (std::size_t i = 0; i < 2; ++i) {
      records[i].sourceArchivePath = loose ? "" : zip;
      records[i].sourceEntryPath = loose ? (sourceDir / "loose").string() : "x.bin";
      records[i].itemName = "x.bin";
      records[i].kind = loose ? ArchiveType::File : ArchiveType::Zip;
      records[i].destinationContainer = targets[i].string();
      records[i].destinationFile = files[i].string();
    }
    rebuilder->ledger.reset(records);
    for (std::size_t i = 0; i < 2; ++i) {
      rebuilder->groupMode = loose ? GroupMode::Place : GroupMode::Copy;
      rebuilder->groupSourceArchive = records[i].sourceArchivePath;
      rebuilder->groupSourceEntry = records[i].sourceEntryPath;
      rebuilder->groupContainer = records[i].destinationContainer;
      rebuilder->groupPairs = {{loose ? fs::path(records[i].sourceEntryPath) : fs::path("x.bin"),
                                loose ? files[i] : fs::path("x.bin")}};
      rebuilder->groupIndices = {i};
      rebuilder->rebuildContainer(records);
    }
    EXPECT_TRUE(records[0].done);
    EXPECT_FALSE(records[1].done);
    if (loose) {
      EXPECT_TRUE(readFile(files[0]) == bytes);
      EXPECT_TRUE(readFile(sourceDir / "loose") == bytes) << "the loose source is gone";
    } else if (fs::exists(sourceDir / "s.zip")) {
      const auto entry = createArchive(sourceDir / "s.zip")->getEntry("x.bin");
      EXPECT_TRUE(entry && entry->getCRC32String() == hashesOf(bytes).crc);
    } else {
      ADD_FAILURE() << "the source archive is gone";
    }
  }
}

}  // namespace
