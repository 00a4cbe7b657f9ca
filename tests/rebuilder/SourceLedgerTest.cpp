// Delete mode's account of sources: a source settles with its last record,
// and a link in the source settles together with the file it names.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "rebuilder/SourceLedger.h"

namespace fs = std::filesystem;

namespace {

MatchRecord looseRecord(const fs::path& file) {
  MatchRecord record;
  record.sourceEntryPath = file.string();
  return record;
}

std::vector<fs::directory_entry> listed(const fs::path& folder) {
  std::vector<fs::directory_entry> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry);
  return files;
}

using Positions = std::vector<std::uint64_t>;

TEST(SourceLedger, ASourceSettlesWithItsLastRecord) {
  const std::vector<MatchRecord> records{looseRecord("/s/a.bin"), looseRecord("/s/b.bin"), looseRecord("/s/a.bin")};
  SourceLedger ledger;
  ledger.reset(records);
  EXPECT_EQ(ledger.settle(0), std::nullopt);
  EXPECT_EQ(ledger.settle(1), Positions({1}));
  EXPECT_EQ(ledger.settle(0), std::nullopt) << "settled twice";
  EXPECT_EQ(ledger.settle(2), Positions({0, 2}));
  EXPECT_EQ(ledger.settle(7), std::nullopt) << "a position it does not know";
}

// Moving or removing a.bin while the records of a link to it are still to
// be written would take the file from under them.
TEST(SourceLedger, ALinkAndItsFileSettleTogether) {
  testing_support::TempDir folder;
  testing_support::writeFile(folder / "a.bin", "a");
  testing_support::writeFile(folder / "b.bin", "b");
  fs::create_symlink("a.bin", folder / "link.bin");
  fs::create_symlink(folder / "a.bin", folder / "absolute.bin");
  fs::create_symlink("gone.bin", folder / "dangling.bin");

  const PathKeyMap<std::string> linked = SourceLedger::linkedFiles(listed(folder.path()));
  ASSERT_EQ(linked.size(), 3u);
  EXPECT_EQ(linked.at(pathKey((folder / "link.bin").native())), linked.at(pathKey((folder / "a.bin").native())));
  EXPECT_EQ(linked.at(pathKey((folder / "absolute.bin").native())), linked.at(pathKey((folder / "a.bin").native())));

  const std::vector<MatchRecord> records{looseRecord(folder / "a.bin"), looseRecord(folder / "link.bin"),
                                         looseRecord(folder / "b.bin"), looseRecord(folder / "absolute.bin")};
  SourceLedger ledger;
  ledger.reset(records, linked);
  EXPECT_TRUE(ledger.isShared(pathKey((folder / "a.bin").native())));
  EXPECT_FALSE(ledger.isShared(pathKey((folder / "b.bin").native())));
  EXPECT_EQ(ledger.settle(0), std::nullopt);
  EXPECT_EQ(ledger.settle(2), Positions({2}));
  EXPECT_EQ(ledger.settle(1), std::nullopt);
  EXPECT_EQ(ledger.settle(3), Positions({0, 1, 3}));
}

TEST(SourceLedger, HardLinksAreNotShared) {
  // A hard-linked name keeps its bytes when the other is moved or removed.
  testing_support::TempDir folder;
  testing_support::writeFile(folder / "a.bin", "a");
  fs::create_hard_link(folder / "a.bin", folder / "hard.bin");
  EXPECT_TRUE(SourceLedger::linkedFiles(listed(folder.path())).empty());
}

}  // namespace
