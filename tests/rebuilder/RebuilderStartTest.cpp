// The start and the end of a run: the check of the configured temporary
// folder, the folder locks, the run's temporary area and what is left of the
// temporary base folders afterwards.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/FolderLock.h"
#include "base/TemporaryArea.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

// Records the process's temporary area whenever the run asks whether to stop.
class AreaWatcher : public CancelHandler {
 public:
  bool isCancelled() override {
    seen.insert(temporaryArea());
    return false;
  }
  std::set<fs::path> seen;
};

class RebuilderStart : public EngineTest {
 protected:
  void SetUp() override {
    loadOneRomSet(rom);
  }
  // Holds an exclusive lock on folder, as another run would.
  FolderLock holdLock(const fs::path& folder) {
    FolderLock lock;
    std::error_code ec;
    EXPECT_EQ(lock.lock(folder, ec), FolderLock::Result::Locked) << ec.message();
    return lock;
  }

  const std::string rom = patternBytes(100, 7);
};

TEST_F(RebuilderStart, UnusableTempFolderFallsBackToTheDefaultWithAWarning) {
  writeFile(temp / "file", "x");
  const std::pair<fs::path, std::string> cases[] = {
      {temp / "file", "it is not a folder"},
      {temp / "missing", "it does not exist"},
      {"/proc", ""},  // no folder can be made there, whatever the user
  };
  for (const auto& [folder, reason] : cases) {
    settings->set("Rebuilder/TempFolder", folder.string(), false, "");
    makeRebuilder();
    const fs::path base = settings->get("Rebuilder/TempFolderDefault");
    EXPECT_TRUE(log.contains("[warning] temporary folder " + folder.string() + " can't be used: " + reason))
        << log.text();
    EXPECT_TRUE(log.contains("; using " + base.string()));
    EXPECT_EQ(Rebuilder::makeTempFolder("game", settings), base / "_rebuilder_" / "game") << folder;
  }
  // A usable folder is kept without a word.
  const std::size_t warnings = log.count("[warning]");
  settings->set("Rebuilder/TempFolder", tempBase.string(), false, "");
  makeRebuilder();
  EXPECT_EQ(log.count("[warning]"), warnings);
  EXPECT_EQ(Rebuilder::makeTempFolder("game", settings), tempBase / "_rebuilder_" / "game");
  EXPECT_TRUE(fs::is_empty(tempBase)) << "the check leaves nothing behind";
}

TEST_F(RebuilderStart, DefaultTempBaseGoesWhenEmpty) {
  const fs::path base = settings->get("Rebuilder/TempFolderDefault");
  ASSERT_TRUE(fs::is_directory(base));
  rebuilder.reset();
  EXPECT_FALSE(fs::exists(base));

  // One that still holds something stays.
  makeRebuilder();
  const fs::path kept = settings->get("Rebuilder/TempFolderDefault");
  writeFile(kept / "someone else's", "x");
  rebuilder.reset();
  EXPECT_TRUE(fs::exists(kept / "someone else's"));
  fs::remove_all(kept);
}

TEST_F(RebuilderStart, RunUsesItsOwnTemporaryAreaAndRemovesIt) {
  writeFile(sourceDir / "a.bin", rom);
  for (const bool configured : {true, false}) {
    settings->set("Rebuilder/TempFolder", configured ? tempBase.string() : "", false, "");
    makeRebuilder();
    const fs::path base = configured ? tempBase : fs::path(settings->get("Rebuilder/TempFolderDefault"));
    auto watcher = std::make_shared<AreaWatcher>();
    rebuilder->cancelHandler = watcher;
    ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
    EXPECT_TRUE(rebuilder->rebuild());
    EXPECT_EQ(watcher->seen, (std::set<fs::path>{base / "_rebuilder_"})) << configured;
    EXPECT_NE(temporaryArea(), base / "_rebuilder_") << "the system's again after the run";
    EXPECT_FALSE(fs::exists(base / "_rebuilder_"));
    // The user's folder stays; the program's own goes once empty.
    EXPECT_EQ(fs::exists(base), configured);
    fs::remove_all(destinationDir);
  }
}

TEST_F(RebuilderStart, FolderInUseByAnotherRunIsLeftAlone) {
  writeFile(sourceDir / "a.bin", rom);
  fs::create_directories(destinationDir);
  struct Case {
    bool deleteSources;
    bool lockSource;
    bool starts;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, false},
                       Case{false, true, true}}) {
    makeRebuilder();
    rebuilder->deleteSources = c.deleteSources;
    ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
    const fs::path held = c.lockSource ? sourceDir : destinationDir;
    FolderLock other = holdLock(held);
    EXPECT_EQ(rebuilder->rebuild(), c.starts) << c.deleteSources << c.lockSource;
    if (!c.starts) {
      EXPECT_TRUE(log.contains("[error] " + held.string() + " is in use by another run"));
      EXPECT_TRUE(fs::is_empty(destinationDir));
      EXPECT_TRUE(fs::exists(sourceDir / "a.bin"));
      EXPECT_FALSE(fs::exists(tempBase / "_rebuilder_"));
    } else {
      EXPECT_TRUE(fs::exists(destinationDir / "g.zip"));
    }
  }
  // Once the other run is over, the locks are free again.
  makeRebuilder();
  ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  EXPECT_TRUE(rebuilder->rebuild());
  FolderLock after = holdLock(destinationDir);
  EXPECT_TRUE(after.isLocked());
}

}  // namespace
