// The split, full and standalone views of a bios / parent / clone family.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "model/DatFileStandard.h"
#include "model/RomView.h"
#include "model/SampleView.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

using Names = std::vector<std::string>;

const char* const kFamily = R"(<mame>
  <machine name="b" isbios="yes">
    <rom name="b1" crc="11111111"/><rom name="b2" crc="22222222"/>
    <sample name="s1"/>
  </machine>
  <machine name="p" romof="b">
    <rom name="p1" crc="AAAA0001"/><rom name="pb" status="baddump"/><rom name="pn" status="nodump"/>
    <rom name="b1" merge="b1"/>
    <disk name="pd"/>
    <sample name="s1"/>
  </machine>
  <machine name="c" cloneof="p" romof="p">
    <rom name="c1"/><rom name="p1" merge="p1"/><rom name="b1" merge="b1"/>
    <disk name="cd"/><disk name="pd" merge="pd"/><disk name="nd" status="nodump"/>
  </machine>
</mame>)";

class Views : public ::testing::Test {
 protected:
  std::shared_ptr<MachineView> view(const std::string& mode, const std::string& name, bool subfolders) {
    const auto machine = list.machines.at(name);
    if (mode == "split") return std::make_shared<ViewSplit>(machine);
    if (mode == "full") return std::make_shared<ViewMerged>(machine, subfolders);
    return std::make_shared<ViewStandAlone>(machine, subfolders);
  }

  template <class Items>
  static Names namesOf(const Items& items) {
    Names names;
    for (const auto& item : items) names.push_back(item->getName());
    return names;
  }

  model_testing::LoadedDatFile list{kFamily};
  const MachineMap& machines = list.machines;
};

TEST_F(Views, ListsByModeAndSubfolders) {
  struct Case {
    const char* mode;
    const char* machine;
    bool subfolders;
    Names roms, disks, samples;
  } cases[] = {
      {"split", "b", true, {"b1", "b2"}, {}, {}},
      {"split", "p", true, {"p1", "pb"}, {"pd.chd"}, {}},
      {"split", "c", true, {"c1"}, {"cd.chd"}, {}},
      {"split", "c", false, {"c1"}, {"cd.chd"}, {}},
      {"full", "p", true, {"p1", "pb", "c/c1"}, {"pd.chd", "cd.chd"}, {"s1.wav"}},
      {"full", "p", false, {"p1", "pb", "c1"}, {"pd.chd", "cd.chd"}, {"s1.wav"}},
      {"full", "b", true, {"b1", "b2"}, {}, {"s1.wav"}},
      {"standalone", "c", true, {"c1", "p/p1", "p/pb", "b/b1", "b/b2"}, {"cd.chd", "pd.chd"}, {"s1.wav", "s1.wav"}},
      {"standalone", "c", false, {"c1", "p1", "pb", "b1", "b2"}, {"cd.chd", "pd.chd"}, {"s1.wav", "s1.wav"}},
      {"standalone", "p", true, {"p1", "pb", "b/b1", "b/b2"}, {"pd.chd"}, {"s1.wav", "s1.wav"}},
      {"standalone", "b", true, {"b1", "b2"}, {}, {"s1.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.machine + (c.subfolders ? " subfolders" : " flat"));
    const auto set = view(c.mode, c.machine, c.subfolders);
    EXPECT_EQ(namesOf(set->getRoms()), c.roms);
    EXPECT_EQ(namesOf(set->getDisks()), c.disks);
    EXPECT_EQ(namesOf(set->getSamples()), c.samples);
    // The same list on every call.
    EXPECT_EQ(namesOf(set->getRoms()), c.roms);
  }
}

TEST_F(Views, ItemsOfOtherMachinesKeepTheirDataButNoMerge) {
  const auto standalone = view("standalone", "c", true);
  const auto roms = standalone->getRoms();
  ASSERT_EQ(roms.size(), 5u);
  EXPECT_EQ(roms[1]->getName(), "p/p1");
  EXPECT_EQ(roms[1]->getCRC(), "aaaa0001");
  EXPECT_EQ(roms[1]->getCRCValue(), 0xAAAA0001u);
  EXPECT_TRUE(roms[2]->isBadDump());  // a bad dump is listed like any other
  for (const auto& rom : roms) EXPECT_EQ(rom->getMerge(), "");
  const auto disks = standalone->getDisks();
  EXPECT_EQ(disks[1]->getMerge(), "");
}

TEST_F(Views, FullSetsStandAloneInTheFamilyTree) {
  const auto full = view("full", "c", true);
  EXPECT_FALSE(full->isClone());
  EXPECT_FALSE(full->hasClones());
  EXPECT_FALSE(full->hasSampleUsers());
  EXPECT_FALSE(full->hasSampleParent());
  EXPECT_TRUE(full->getClones().empty());
  EXPECT_EQ(full->getCloneOfParent(), nullptr);
  EXPECT_EQ(full->getSampleOfParent(), nullptr);
  // Attributes and the rest still come from the machine.
  EXPECT_EQ(full->getName(), "c");
  EXPECT_EQ(full->getCloneOf(), "p");
  EXPECT_EQ(full->getRequiredMachines().size(), 2u);
  EXPECT_TRUE(full->hasBios());

  const auto split = view("split", "c", true);
  EXPECT_TRUE(split->isClone());
  EXPECT_EQ(split->getCloneOfParent()->getName(), "p");
  EXPECT_TRUE(view("split", "p", true)->hasClones());
}

TEST_F(Views, NamedItemsForwardWhatTheyDoNotRename) {
  const auto p = machines.at("p");
  const auto rom = p->getRoms()[0];
  ViewNamedRom named(rom, "other");
  EXPECT_EQ(named.getName(), "other");
  EXPECT_EQ(named.getCRC(), rom->getCRC());
  EXPECT_EQ(named.getSize(), rom->getSize());
  const auto merged = machines.at("c")->getRoms()[1];
  EXPECT_EQ(merged->getMerge(), "p1");
  EXPECT_EQ(ViewNamedRom(merged, "x").getMerge(), "");
  ViewNamedSample sample(p->getSamples()[0], "renamed.wav");
  EXPECT_EQ(sample.getName(), "renamed.wav");
  // A bad CRC text still throws through a named rom.
  const auto bad = view("split", "p", true)->getRoms()[1];  // "pb" has no crc
  EXPECT_THROW(ViewNamedRom(bad, "x").getCRCValue(), std::invalid_argument);
}

}  // namespace
