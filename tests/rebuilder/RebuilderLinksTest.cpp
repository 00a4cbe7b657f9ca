// Runs over a destination that holds links and what interrupted runs left:
// a link into the source is no copy once the run copies or deletes, a link
// to nothing is replaced, and leftover temporary files go.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "archive/ArchiveFactory.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

const std::string kRom = patternBytes(2000, 11);

class RebuilderLinks : public EngineTest {
 protected:
  void build(int destinationType, bool deleteSources, LinkMode linkMode = LinkMode::None) {
    loadOneRomSet(kRom);
    rebuilder->destinationType = destinationType;
    rebuilder->deleteSources = deleteSources;
    rebuilder->linkMode = linkMode;
    ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  }
  bool isLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }
};

TEST_F(RebuilderLinks, LeftoverTemporaryFilesGoAndNothingElse) {
  build(ArchiveType::Zip, false);
  writeFile(destinationDir / ".rebuilder-tmp-0123456789abcdef-g.zip", "partial");
  writeFile(destinationDir / "sub" / ".rebuilder-tmp-0123456789abcdef-g.zip.Ab12Cd", "partial");
  writeFile(destinationDir / "keep.rebuilder-tmp-x", "mine");
  writeFile(destinationDir / "notes.txt", "mine");
  rebuilder->rebuild();
  EXPECT_FALSE(fs::exists(destinationDir / ".rebuilder-tmp-0123456789abcdef-g.zip"));
  EXPECT_FALSE(fs::exists(destinationDir / "sub" / ".rebuilder-tmp-0123456789abcdef-g.zip.Ab12Cd"));
  EXPECT_TRUE(log.contains("[info] " + (destinationDir / ".rebuilder-tmp-0123456789abcdef-g.zip").string() +
                           " was left by an interrupted run, removed"));
  EXPECT_EQ(readFile(destinationDir / "keep.rebuilder-tmp-x"), "mine");
  EXPECT_EQ(readFile(destinationDir / "notes.txt"), "mine");
}

// A link left by a linking run, then a delete-mode run that copies: the
// link becomes a real file before its target goes.
TEST_F(RebuilderLinks, PlainLinkIntoTheSourceBecomesACopyBeforeTheSourceGoes) {
  build(ArchiveType::None, true);
  writeFile(sourceDir / "a.bin", kRom);
  fs::create_directories(destinationDir / "g");
  fs::create_symlink(sourceDir / "a.bin", destinationDir / "g" / "a.bin");
  rebuilder->rebuild();
  EXPECT_FALSE(isLink(destinationDir / "g" / "a.bin"));
  EXPECT_EQ(readFile(destinationDir / "g" / "a.bin"), kRom);
  EXPECT_FALSE(fs::exists(sourceDir / "a.bin"));
  EXPECT_TRUE(log.contains("1 files will be replaced")) << log.text();
}

TEST_F(RebuilderLinks, PlainLinkToNothingIsReplaced) {
  build(ArchiveType::None, false);
  writeFile(sourceDir / "a.bin", kRom);
  fs::create_directories(destinationDir / "g");
  fs::create_symlink(temp / "gone.bin", destinationDir / "g" / "a.bin");
  rebuilder->rebuild();
  EXPECT_FALSE(isLink(destinationDir / "g" / "a.bin"));
  EXPECT_EQ(readFile(destinationDir / "g" / "a.bin"), kRom);
  EXPECT_EQ(readFile(sourceDir / "a.bin"), kRom);
  EXPECT_EQ(rebuilder->getWriteFailures(), 0u) << log.text();
}

TEST_F(RebuilderLinks, ContainerLinkIntoTheSourceIsWrittenAnew) {
  build(ArchiveType::Zip, true);
  makeZip(sourceDir / "g.zip", {{"a.bin", kRom}});
  fs::create_symlink(sourceDir / "g.zip", destinationDir / "g.zip");
  rebuilder->rebuild();
  ASSERT_FALSE(isLink(destinationDir / "g.zip"));
  const auto written = createArchive(destinationDir / "g.zip");
  ASSERT_TRUE(written);
  const auto entry = written->getEntry("a.bin");
  ASSERT_TRUE(entry) << log.text();
  EXPECT_EQ(entry->getSHA1(), hashesOf(kRom).sha1);
  EXPECT_FALSE(fs::exists(sourceDir / "g.zip"));
  EXPECT_TRUE(log.contains(" is a link, replaced by a copy"));
}

// What a linking run without delete mode asked for stays as it is.
TEST_F(RebuilderLinks, LinksOfALinkingRunStayWithoutDeleteMode) {
  build(ArchiveType::None, false, LinkMode::Symbolic);
  writeFile(sourceDir / "a.bin", kRom);
  fs::create_directories(destinationDir / "g");
  fs::create_symlink(sourceDir / "a.bin", destinationDir / "g" / "a.bin");
  rebuilder->rebuild();
  EXPECT_TRUE(isLink(destinationDir / "g" / "a.bin"));
  EXPECT_TRUE(log.contains("1 files already exist; 0 files will be replaced")) << log.text();
  EXPECT_FALSE(fs::exists(destinationDir / "_backup_"));
}

// In the source such a file is never read as a rom; delete mode, which
// holds the source alone, removes it.
TEST_F(RebuilderLinks, LeftoverTemporaryFilesInTheSourceAreNeverMatched) {
  for (const bool deleteSources : {false, true}) {
    build(ArchiveType::Zip, deleteSources);
    const fs::path leftover = sourceDir / ".rebuilder-tmp-0123456789abcdef-a.bin";
    writeFile(leftover, kRom);
    rebuilder->rebuild();
    EXPECT_FALSE(fs::exists(destinationDir / "g.zip")) << deleteSources;
    EXPECT_EQ(fs::exists(leftover), !deleteSources);
    document.reset();
  }
}

}  // namespace
