// Backups before replacing, and the clean-up at the end of a run.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "archive/ArchiveFactory.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderBackup : public EngineTest {
 protected:
  RebuilderBackup() {
    loadOneRomSet(patternBytes(10, 1));
    EXPECT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  }
};

TEST_F(RebuilderBackup, RomInZipContainerIsCopiedUnderItsNameThenUnderItsSha1) {
  const std::string first = patternBytes(100, 1);
  const std::string second = patternBytes(100, 2);
  MatchRecord record;
  record.setName = "g";
  record.itemName = "a.bin";
  record.kind = ArchiveType::Zip;
  record.destinationContainer = (destinationDir / "g.zip").string();
  record.destinationFile = (destinationDir / "g" / "a.bin").string();

  makeZip(destinationDir / "g.zip", {{"a.bin", first}});
  ASSERT_TRUE(rebuilder->backupDestinationFile(record));
  makeZip(destinationDir / "g.zip", {{"a.bin", second}});
  ASSERT_TRUE(rebuilder->backupDestinationFile(record));

  auto backup = createArchive(destinationDir / "_backup_" / "g.zip");
  ASSERT_TRUE(backup->getEntry("a.bin"));
  EXPECT_EQ(backup->getEntry("a.bin")->getCRC32String(), hashesOf(first).crc);
  auto later = backup->getEntry("a.bin_" + hashesOf(second).sha1);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->getCRC32String(), hashesOf(second).crc);
}

// A destination container that cannot be read is kept whole in the backup,
// under its own name and then under its SHA-1, and written anew.
TEST_F(RebuilderBackup, UnreadableContainerIsKeptWholeAndWrittenAnew) {
  const std::string rom = patternBytes(10, 1);
  writeFile(sourceDir / "a.bin", rom);
  const std::string damaged[] = {"this is no zip", "PK\x03\x04 cut short"};
  for (const std::string& bytes : damaged) {
    writeFile(destinationDir / "g.zip", bytes);
    makeRebuilder();
    ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
    rebuilder->rebuild();
    const auto written = createArchive(destinationDir / "g.zip");
    ASSERT_TRUE(written->load()) << log.text();
    ASSERT_TRUE(written->getEntry("a.bin"));
    EXPECT_EQ(written->getEntry("a.bin")->getCRC32String(), hashesOf(rom).crc);
  }
  // Under the SHA-1 at once: "g.zip" is the name of the set's backup zip.
  EXPECT_EQ(readFile(destinationDir / "_backup_" / ("g.zip_" + hashesOf(damaged[0]).sha1)), damaged[0]);
  EXPECT_EQ(readFile(destinationDir / "_backup_" / ("g.zip_" + hashesOf(damaged[1]).sha1)), damaged[1]);
  EXPECT_FALSE(fs::exists(destinationDir / "_backup_" / "g.zip"));
  EXPECT_EQ(rebuilder->getWriteFailures(), 0u) << log.text();
}

TEST_F(RebuilderBackup, ChdNameTakenTwiceFailsAndLeavesTheImage) {
  writeFile(destinationDir / "g" / "disk.chd", "current image");
  MatchRecord record;
  record.setName = "g";
  record.itemName = "clone/disk.chd";
  record.kind = ArchiveType::Chd;
  record.sha1 = std::string(40, 'a');
  record.destinationFile = (destinationDir / "g" / "disk.chd").string();

  ASSERT_TRUE(rebuilder->backupDestinationFile(record));
  EXPECT_EQ(readFile(destinationDir / "_backup_" / "disk.chd"), "current image");
  ASSERT_TRUE(rebuilder->backupDestinationFile(record));
  EXPECT_EQ(readFile(destinationDir / "_backup_" / ("disk.chd_" + record.sha1)), "current image");
  EXPECT_FALSE(rebuilder->backupDestinationFile(record));
  EXPECT_TRUE(log.contains("[error] can't back up " + record.destinationFile));
  EXPECT_EQ(readFile(destinationDir / "g" / "disk.chd"), "current image");
}

TEST_F(RebuilderBackup, CleanupRemovesTemporaryEmptiedAndEmptyBackupFolders) {
  rebuilder->deleteSources = true;
  fs::create_directories(tempBase / "_rebuilder_" / "x" / "y");
  fs::create_directories(sourceDir / "gone" / "inner");
  writeFile(sourceDir / "kept" / "file", "stays");
  fs::create_directories(destinationDir / "_backup_");
  rebuilder->run.sourceSubfolders = {(sourceDir / "gone").string(), (sourceDir / "gone" / "inner").string(),
                                 (sourceDir / "kept").string()};
  rebuilder->cleanup();
  EXPECT_FALSE(fs::exists(tempBase / "_rebuilder_"));
  EXPECT_TRUE(fs::exists(tempBase));
  EXPECT_FALSE(fs::exists(sourceDir / "gone"));
  EXPECT_EQ(readFile(sourceDir / "kept" / "file"), "stays");
  EXPECT_FALSE(fs::exists(destinationDir / "_backup_"));
  rebuilder->cleanup();  // harmless when repeated

  // Without delete mode empty source folders stay; a backup with content too.
  rebuilder->deleteSources = false;
  fs::create_directories(sourceDir / "empty");
  writeFile(destinationDir / "_backup_" / "g.zip", "x");
  rebuilder->run.sourceSubfolders = {(sourceDir / "empty").string()};
  rebuilder->cleanup();
  EXPECT_TRUE(fs::exists(sourceDir / "empty"));
  EXPECT_TRUE(fs::exists(destinationDir / "_backup_" / "g.zip"));
}

}  // namespace
