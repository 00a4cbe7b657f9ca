// The maps of wanted files: by size, by CRC-32, by SHA-1, and the CRC-32
// values that need a SHA-1 to tell their roms apart.
#include <cstdio>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace engine_test;

namespace {

const char* const kSha1A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char* const kSha1B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string rom(const std::string& name, const std::string& crc, const std::string& sha1,
                const std::string& extra = "", const std::string& size = "16") {
  std::string text = "<rom name=\"" + name + "\" size=\"" + size + "\"";
  if (!crc.empty()) text += " crc=\"" + crc + "\"";
  if (!sha1.empty()) text += " sha1=\"" + sha1 + "\"";
  return text + " " + extra + "/>";
}

std::string machine(const std::string& name, const std::string& items) {
  return "<machine name=\"" + name + "\"><description>d</description>" + items + "</machine>";
}

class RebuilderWantedMaps : public EngineTest {
 protected:
  void build(const std::string& machines) {
    loadDat(mameXml(machines));
    makeRebuilder();
    prepare();
  }
};

TEST_F(RebuilderWantedMaps, SameRomInThreeSetsIsOneKeyWithThreeTargets) {
  build(machine("s1", rom("a", "abcd1234", kSha1A)) + machine("s2", rom("b", "abcd1234", kSha1A)) +
        machine("s3", rom("c", "abcd1234", kSha1A)));
  ASSERT_EQ(rebuilder->WantedByCrc.size(), 1u);
  const auto& targets = rebuilder->WantedByCrc.at(0xabcd1234u);
  EXPECT_EQ(targets.size(), 3u);
  for (const auto& target : targets) {
    EXPECT_EQ(target.itemIndex, 0u);
    EXPECT_FALSE(target.isMatched());
  }
  EXPECT_TRUE(rebuilder->Sha1CheckedCrcs.empty());
  EXPECT_EQ(rebuilder->WantedSizes, (std::set<std::uint64_t>{16}));
}

TEST_F(RebuilderWantedMaps, SharedCrcWithDifferentSha1NeedsSha1) {
  build(machine("s1", rom("a", "00000001", kSha1A)) + machine("s2", rom("b", "00000001", kSha1B)) +
        machine("s3", rom("c", "2", "")) + machine("s4", rom("d", "00000002", kSha1A)) +
        machine("s5", rom("e", "3", kSha1A)) + machine("s6", rom("f", "00000003", kSha1A)));
  // Different SHA-1 texts, and a rom without one beside a rom with one.
  EXPECT_EQ(rebuilder->Sha1CheckedCrcs, (std::set<std::uint32_t>{1u, 2u}));
  EXPECT_EQ(rebuilder->WantedByCrc.at(3u).size(), 2u);  // "3" and "00000003" are one value
}

TEST_F(RebuilderWantedMaps, ItemPositionsFollowTheViewsLists) {
  build(machine("s", rom("a", "1", kSha1A) + rom("b", "2", kSha1A) + rom("c", "3", kSha1A, "", "0") +
                         "<disk name=\"hd\" sha1=\"" + std::string(kSha1B) + "\"/>"));
  EXPECT_EQ(rebuilder->WantedByCrc.at(1u).front().itemIndex, 0u);
  EXPECT_EQ(rebuilder->WantedByCrc.at(2u).front().itemIndex, 1u);
  EXPECT_EQ(rebuilder->WantedByCrc.at(3u).front().itemIndex, 2u);
  ASSERT_EQ(rebuilder->WantedBySha1.size(), 1u);
  EXPECT_EQ(rebuilder->WantedBySha1.at(kSha1B).front().itemIndex, 0u);
  EXPECT_EQ(rebuilder->WantedSizes, (std::set<std::uint64_t>{0, 16}));
}

TEST_F(RebuilderWantedMaps, NoDumpIsLeftOutAndBadDumpEnters) {
  build(machine("s", rom("a", "1", kSha1A, "status=\"nodump\"", "32") + rom("b", "2", kSha1B, "status=\"baddump\"") +
                         "<disk name=\"hd\" status=\"nodump\"/>"));
  EXPECT_EQ(rebuilder->WantedByCrc.count(1u), 0u);
  EXPECT_EQ(rebuilder->WantedByCrc.count(2u), 1u);
  EXPECT_EQ(rebuilder->WantedSizes, (std::set<std::uint64_t>{16}));
  EXPECT_TRUE(rebuilder->WantedBySha1.empty());
}

TEST_F(RebuilderWantedMaps, InvalidCrcIsWarnedOnceAndLeftOut) {
  build(machine("s", rom("missing", "", kSha1A, "", "7") + rom("bad", "xyz", kSha1A, "", "8") +
                         rom("long", "123456789", kSha1A, "", "9") + rom("good", "5", kSha1A)));
  EXPECT_EQ(log.count("s has an invalid crc: missing"), 1u);
  EXPECT_EQ(log.count("s has an invalid crc: bad"), 1u);
  EXPECT_EQ(log.count("s has an invalid crc: long"), 1u);
  EXPECT_TRUE(log.contains("[warning] s has an invalid crc: bad"));
  ASSERT_EQ(rebuilder->WantedByCrc.size(), 1u);
  EXPECT_EQ(rebuilder->WantedByCrc.count(5u), 1u);
  EXPECT_EQ(rebuilder->WantedSizes, (std::set<std::uint64_t>{16}));
}

TEST_F(RebuilderWantedMaps, MapsAreRebuiltFromScratch) {
  build(machine("s", rom("a", "1", kSha1A)));
  rebuilder->WantedByCrc[99u].emplace_back(nullptr, 0);
  rebuilder->Sha1CheckedCrcs.insert(99u);
  rebuilder->WantedSizes.insert(99u);
  rebuilder->buildPlaceholders();
  ASSERT_TRUE(rebuilder->prepareViews());
  EXPECT_EQ(rebuilder->WantedByCrc.size(), 1u);
  EXPECT_TRUE(rebuilder->Sha1CheckedCrcs.empty());
  EXPECT_EQ(rebuilder->WantedSizes.size(), 1u);
}

}  // namespace

namespace {

// The sets of a large list are read on several threads, yet every list of
// targets, every warning and every folder follows the order of the views,
// as when one thread read them one after the other.
TEST_F(RebuilderWantedMaps, ManySetsEnterTheMapsInTheOrderOfTheViews) {
  constexpr int kSets = 1500;
  std::string machines;
  std::set<std::uint64_t> sizes{16};
  for (int i = 0; i < kSets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%04d", i);
    // Every 11th name ends in "/..", which names no file.
    const std::string set = std::string(name) + (i % 11 == 0 ? "/.." : "");
    std::string items = rom("shared", "00001234", i % 3 == 0 ? kSha1A : kSha1B);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", 0x10000 + i);
    items += rom("own", crc, kSha1A, "", std::to_string(i % 40 + 1));
    sizes.insert(i % 40 + 1);
    if (i % 7 == 0) items += rom("bad", "zz", kSha1A);
    machines += machine(set, items);
  }
  build(machines);

  std::vector<std::string> order;
  for (const auto& [key, view] : Rebuilder::buildViewsSplit(datFile, nullptr)) order.push_back(key);
  ASSERT_EQ(order.size(), static_cast<size_t>(kSets));
  std::vector<std::string> targets;
  for (const auto& target : rebuilder->WantedByCrc.at(0x1234u)) targets.push_back(target.view->getName());
  EXPECT_EQ(targets, order);
  EXPECT_EQ(rebuilder->WantedByCrc.size(), static_cast<size_t>(kSets + 1));
  EXPECT_EQ(rebuilder->Sha1CheckedCrcs, (std::set<std::uint32_t>{0x1234u}));
  EXPECT_EQ(rebuilder->WantedSizes, sizes);

  // The warnings about bad CRC-32 texts and the errors about names that
  // lead outside the destination, each in the views' order.
  std::vector<std::string> badCrcs, badNames;
  for (const auto& key : order) {
    const int i = std::stoi(key.substr(1, 4));
    if (i % 7 == 0) badCrcs.push_back(key.substr(0, 5));
    if (i % 11 == 0) badNames.push_back(key);
  }
  std::vector<std::string> crcLines, nameLines;
  std::istringstream text(log.text());
  for (std::string line; std::getline(text, line);) {
    const auto set = line.find(" s");
    if (line.find("has an invalid crc: bad") != std::string::npos) crcLines.push_back(line.substr(set + 1, 5));
    if (line.find("leads outside the destination") != std::string::npos) {
      const auto at = line.find("/s");
      nameLines.push_back(line.substr(at + 1, 8));
    }
  }
  EXPECT_EQ(crcLines, badCrcs);
  EXPECT_EQ(nameLines, badNames);
  EXPECT_EQ(rebuilder->DestinationFolders.size(), static_cast<size_t>(kSets - badNames.size()));
}

}  // namespace
