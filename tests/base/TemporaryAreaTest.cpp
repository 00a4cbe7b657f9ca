// The temporary area: the system's temporary folder until the run sets its
// own, and the place where every temporary folder of the program is made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <thread>

#include "TestSupport.h"
#include "base/TemporaryArea.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Leaves the area unset again whatever a test did.
class TemporaryAreaTest : public ::testing::Test {
 protected:
  void TearDown() override { setTemporaryArea({}); }
  TempDir dir;
};

TEST_F(TemporaryAreaTest, TheSystemsFolderUntilOneIsSet) {
  EXPECT_EQ(temporaryArea(), fs::temp_directory_path());
  setTemporaryArea(dir.path());
  EXPECT_EQ(temporaryArea(), dir.path());
  setTemporaryArea({});
  EXPECT_EQ(temporaryArea(), fs::temp_directory_path());
}

TEST_F(TemporaryAreaTest, FoldersAreMadeFreshInsideTheArea) {
  setTemporaryArea(dir.path());
  const fs::path one = makeTemporaryFolder("rebuilder-copy-");
  const fs::path two = makeTemporaryFolder("rebuilder-copy-");
  EXPECT_NE(one, two);
  for (const auto& folder : {one, two}) {
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(folder.filename().string().rfind("rebuilder-copy-", 0), 0u);
  }
}

TEST_F(TemporaryAreaTest, AnAreaThatIsGoneIsNeverMadeAgain) {
  setTemporaryArea(dir / "gone");
  EXPECT_THROW(makeTemporaryFolder("x-"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(TemporaryAreaTest, SetAndAskedFromSeveralThreads) {
  const fs::path a = dir / "a";
  const fs::path b = dir / "b";
  std::vector<std::thread> threads;
  std::vector<std::set<fs::path>> seen(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t == 0) setTemporaryArea(i % 2 ? a : b);
        seen[t].insert(temporaryArea());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& paths : seen)
    for (const auto& path : paths) EXPECT_TRUE(path == a || path == b || path == fs::temp_directory_path()) << path;
}

}  // namespace
