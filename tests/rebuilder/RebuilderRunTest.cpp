// The rebuild run in-process: its report lines, the stop watcher's signal
// mask, the sort orders, and a replacement whose backup fails.
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderRun : public EngineTest {
 protected:
  void build(const std::string& machines) {
    loadDat(mameXml(machines));
    makeRebuilder();
    ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  }
};

bool signalBlocked(int signalNumber) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signalNumber) == 1;
}

TEST_F(RebuilderRun, EmptySourceReportsZerosAndRestoresTheSignalMask) {
  build("<machine name=\"g\">" + romXml("a.bin", patternBytes(100, 1)) + "</machine>");
  ASSERT_FALSE(signalBlocked(SIGINT));
  rebuilder->rebuild();
  EXPECT_TRUE(log.contains("[info] rebuild start"));
  EXPECT_TRUE(log.contains("[info] 0 unique matches found"));
  EXPECT_TRUE(log.contains("[info] 0 archives with 0 matches can be fully copied"));
  EXPECT_TRUE(log.contains("[info] 0 roms, 0 chds will be rebuilt"));
  EXPECT_TRUE(log.contains("[info] 0 files already exist; 0 files will be replaced"));
  EXPECT_FALSE(log.contains("copying archives, please be patient"));
  EXPECT_FALSE(log.contains("rebuilding files, please be patient"));
  EXPECT_TRUE(log.contains("[info] finalizing and cleaning up"));
  EXPECT_TRUE(log.contains("[info] rebuild end, took "));
  EXPECT_EQ(activeRebuilder.load(), nullptr);
  EXPECT_FALSE(signalBlocked(SIGINT));
  EXPECT_FALSE(signalBlocked(SIGTERM));
  EXPECT_FALSE(consoleCtrlHandler(SIGINT)) << "outside a run the handler does nothing";
  EXPECT_FALSE(log.contains("rebuilding stopped"));
}

TEST_F(RebuilderRun, SortOrders) {
  MatchRecord loose;
  loose.sourceEntryPath = "/src/a.bin";
  loose.destinationContainer = "/dst/z.zip";
  MatchRecord inArchive;
  inArchive.sourceArchivePath = "/src/a.zip";
  inArchive.sourceEntryPath = "x.bin";
  inArchive.destinationContainer = "/dst/a.zip";
  EXPECT_TRUE(compareMatchRecords(loose, inArchive));  // "/src/a.bin..." < "/src/a.zip/x.bin..."
  EXPECT_FALSE(compareMatchRecords(inArchive, loose));
  MatchRecord sameSourceOtherContainer = inArchive;
  sameSourceOtherContainer.destinationContainer = "/dst/a.zip2";
  EXPECT_TRUE(compareMatchRecords(inArchive, sameSourceOtherContainer)) << "a shorter prefix first";

  EXPECT_TRUE(comparePathPairs({"/a.zip", "/z"}, {"/b.zip", "/a"}));
  EXPECT_FALSE(comparePathPairs({"/a.zip", "/a"}, {"/a.zip", "/z"})) << "the second path plays no part";
}

// A CHD found different whose backup cannot be made is left alone.
TEST_F(RebuilderRun, ReplacementWhoseBackupFailsIsNotWritten) {
  const std::string sha1 = makeChd(sourceDir / "good.chd", patternBytes(512 * 8, 3));
  build("<machine name=\"g\"><disk name=\"d\" sha1=\"" + sha1 + "\"/></machine>");
  writeFile(destinationDir / "g" / "d.chd", "old image");
  writeFile(destinationDir / "_backup_", "a file where the backup folder would go");
  rebuilder->rebuild();
  EXPECT_TRUE(log.contains("[error] can't back up " + (destinationDir / "g" / "d.chd").string())) << log.text();
  EXPECT_EQ(readFile(destinationDir / "g" / "d.chd"), "old image");
  EXPECT_TRUE(log.contains("[info] 0 files already exist; 1 files will be replaced"));
}

}  // namespace
