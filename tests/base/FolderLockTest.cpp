// Folder locks against another holder in this process and in another process
// (util-linux's flock), and the process's temporary area.
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/FolderLock.h"
#include "base/TemporaryArea.h"

namespace fs = std::filesystem;
using testing_support::runCommand;
using testing_support::shellQuote;
using testing_support::TempDir;

namespace {

// Whether another process could take the folder's lock at once.
bool freeForAnotherProcess(const fs::path& folder) {
  return runCommand("flock -n -x " + shellQuote(folder.string()) + " true").exitCode == 0;
}

TEST(FolderLock, HeldUntilReleased) {
  TempDir dir;
  FolderLock lock;
  std::error_code ec;
  ASSERT_EQ(lock.lock(dir.path(), ec), FolderLock::Result::Locked) << ec.message();
  EXPECT_TRUE(lock.isLocked());
  EXPECT_FALSE(freeForAnotherProcess(dir.path()));

  FolderLock second;
  EXPECT_EQ(second.lock(dir.path(), ec), FolderLock::Result::InUse);
  EXPECT_FALSE(second.isLocked());

  // A move hands the lock over; the moved-from object holds nothing.
  FolderLock moved = std::move(lock);
  EXPECT_FALSE(lock.isLocked());
  EXPECT_FALSE(freeForAnotherProcess(dir.path()));
  moved.unlock();
  EXPECT_TRUE(freeForAnotherProcess(dir.path()));
  EXPECT_EQ(second.lock(dir.path(), ec), FolderLock::Result::Locked);
}

TEST(FolderLock, HeldByAnotherProcess) {
  TempDir dir;
  // flock(1) holds the lock while its command runs; the command tries too.
  const auto result = runCommand("flock -x " + shellQuote(dir.path().string()) + " flock -n -x " +
                                 shellQuote(dir.path().string()) + " true");
  EXPECT_NE(result.exitCode, 0) << result.output;

  // And the other way round: a lock of this process blocks flock(1).
  {
    FolderLock lock;
    std::error_code ec;
    ASSERT_EQ(lock.lock(dir.path(), ec), FolderLock::Result::Locked);
    EXPECT_FALSE(freeForAnotherProcess(dir.path()));
  }
  EXPECT_TRUE(freeForAnotherProcess(dir.path()));
}

TEST(FolderLock, MissingFolderFails) {
  TempDir dir;
  FolderLock lock;
  std::error_code ec;
  EXPECT_EQ(lock.lock(dir / "missing", ec), FolderLock::Result::Failed);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(lock.isLocked());
}

TEST(TemporaryArea, SystemFolderUntilSet) {
  EXPECT_EQ(temporaryArea(), fs::temp_directory_path());
  setTemporaryArea("/some/run/_rebuilder_");
  EXPECT_EQ(temporaryArea(), fs::path("/some/run/_rebuilder_"));
  setTemporaryArea({});
  EXPECT_EQ(temporaryArea(), fs::temp_directory_path());
}

}  // namespace
