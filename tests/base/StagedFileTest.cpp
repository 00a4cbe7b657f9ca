// Staged files: nothing appears under the real name before the commit, a
// file that is not committed leaves nothing behind, a commit that must not
// replace leaves an existing file alone, and a stop removes what is open.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/StagedFile.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::size_t filesIn(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

TEST(StagedFile, NothingUnderTheRealNameBeforeTheCommit) {
  TempDir temp;
  const fs::path target = temp / "set.zip";
  StagedFile staged(target);
  EXPECT_EQ(staged.path().parent_path(), temp.path());
  EXPECT_TRUE(isTemporaryName(staged.path().filename().string()));
  writeFile(staged.path(), "data");
  EXPECT_FALSE(fs::exists(target));
  staged.commit(false);
  EXPECT_EQ(readFile(target), "data");
  EXPECT_EQ(filesIn(temp.path()), 1u);
}

TEST(StagedFile, AnAbandonedFileAndItsCompanionsGo) {
  TempDir temp;
  {
    StagedFile staged(temp / "set.zip");
    writeFile(staged.path(), "partial");
    // What a library writing through the staged name makes beside it.
    writeFile(fs::path(staged.path().string() + ".Ab12Cd"), "partial too");
  }
  writeFile(temp / "other.bin", "kept");
  EXPECT_EQ(filesIn(temp.path()), 1u);
}

TEST(StagedFile, CommitWithoutReplaceLeavesAnExistingFile) {
  TempDir temp;
  const fs::path target = temp / "a.bin";
  writeFile(target, "old");
  {
    StagedFile staged(target);
    writeFile(staged.path(), "new");
    EXPECT_THROW(staged.commit(false), fs::filesystem_error);
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(filesIn(temp.path()), 1u);

  StagedFile staged(target);
  writeFile(staged.path(), "new");
  staged.commit(true);
  EXPECT_EQ(readFile(target), "new");
}

TEST(StagedFile, AStopRemovesWhatIsBeingWritten) {
  TempDir temp;
  StagedFile staged(temp / "set.7z");
  writeFile(staged.path(), "partial");
  removeStagedFiles();
  EXPECT_EQ(filesIn(temp.path()), 0u);
  // What a writer makes after the first sweep goes with the next; nothing
  // new is begun.
  writeFile(staged.path(), "written late");
  removeStagedFiles();
  EXPECT_EQ(filesIn(temp.path()), 0u);
  EXPECT_THROW(StagedFile(temp / "other.zip"), std::filesystem::filesystem_error);
}

TEST(StagedFile, TemporaryNamesAreRecognisedAndNothingElse) {
  EXPECT_TRUE(isTemporaryName(".rebuilder-tmp-0123456789abcdef-set.zip"));
  EXPECT_FALSE(isTemporaryName("set.zip"));
  EXPECT_FALSE(isTemporaryName("set.zip.Ab12Cd"));
  EXPECT_FALSE(isTemporaryName("a.rebuilder-tmp-x"));
}

}  // namespace
