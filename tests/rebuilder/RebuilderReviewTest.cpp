// The temporary area once a stop has cleaned up: the process is about to end
// and nothing may be written there any more, or it would be left behind.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "archive/ArchiveFactory.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderReview : public EngineTest {
 protected:
  RebuilderReview() {
    loadOneRomSet(bytes);
    EXPECT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
    prepare();
  }

  // Whether anything is left under the temporary area.
  bool temporaryFilesLeft() const {
    std::error_code ec;
    const fs::path area = tempBase / "_rebuilder_";
    return fs::exists(area, ec) && !fs::is_empty(area, ec);
  }

  std::string bytes = patternBytes(3000, 5);
};

TEST_F(RebuilderReview, AfterAStopNoStoredArchiveIsUnpacked) {
  makeZip(sourceDir / "inner.zip", {{"a.bin", bytes}});
  makeZipOfFiles(sourceDir / "outer.zip", {{"inner.zip", sourceDir / "inner.zip"}});
  fs::remove(sourceDir / "inner.zip");

  rebuilder->cleanup(true);
  analyze(sourceDir / "outer.zip");
  EXPECT_FALSE(temporaryFilesLeft());
  EXPECT_TRUE(recordsOf("g").empty());
}

TEST_F(RebuilderReview, AfterAStopNoEntryIsCopiedThroughTheTemporaryArea) {
  make7z(sourceDir / "s.7z", {{"x.bin", bytes}});
  const auto source = createArchive(sourceDir / "s.7z");

  rebuilder->cleanup(true);
  EXPECT_FALSE(rebuilder->copyArchiveEntries(source, destinationDir / "t.zip", {{"x.bin", "x.bin"}}));
  EXPECT_FALSE(fs::exists(destinationDir / "t.zip"));
  EXPECT_FALSE(temporaryFilesLeft());
}

// The clean-up at the end of a normal run leaves the area usable.
TEST_F(RebuilderReview, AnOrdinaryCleanUpKeepsTheTemporaryAreaOpen) {
  makeZip(sourceDir / "inner.zip", {{"a.bin", bytes}});
  makeZipOfFiles(sourceDir / "outer.zip", {{"inner.zip", sourceDir / "inner.zip"}});
  fs::remove(sourceDir / "inner.zip");

  rebuilder->cleanup();
  analyze(sourceDir / "outer.zip");
  EXPECT_EQ(recordsOf("g").size(), 1u);
}

}  // namespace
