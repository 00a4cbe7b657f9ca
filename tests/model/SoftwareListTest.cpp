// Software lists and collections of them: keys, publisher, rom sizes over
// continuation elements, disks, and the cloneof check.
#include "model/DatFileSoftwareList.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

struct Loaded : model_testing::LoadedDatFile {
  using LoadedDatFile::LoadedDatFile;

  // Name and wanted size of each rom of a software item.
  std::vector<std::pair<std::string, std::uint64_t>> roms(const std::string& key) const {
    std::vector<std::pair<std::string, std::uint64_t>> result;
    for (const auto& rom : machines.at(key)->getRoms()) {
      EXPECT_EQ(rom->getSize(), std::to_string(rom->getSizeValue()));
      result.emplace_back(rom->getName(), rom->getSizeValue());
    }
    return result;
  }
};

using Sizes = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(DatFileSoftwareList, KeysHeaderAndTexts) {
  Loaded list(R"(<softwarelist name="l" description="The list">
      <software name="x"><description>X</description><year>1990</year><publisher>Pub</publisher>
        <manufacturer>ignored</manufacturer></software>
      <software name="x"><description>second x</description></software>
    </softwarelist>)");
  EXPECT_EQ(list.datFile->getType(), DatFileType::SoftwareList);
  EXPECT_EQ(list.datFile->getHeader(), (HeaderMap{{"l", "The list"}}));
  ASSERT_EQ(list.machines.size(), 1u);
  const auto x = list["l#x"];
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->getKeyPrefix(), "l#");
  EXPECT_EQ(x->getListName(), "l");
  EXPECT_EQ(x->getName(), "x");
  EXPECT_EQ(x->getDescription(), "X");  // the first element of a key wins
  EXPECT_EQ(x->getYear(), "1990");
  EXPECT_EQ(x->getManufacturer(), "Pub");
  EXPECT_TRUE(list.log.empty());
}

TEST(DatFileSoftwareList, RomSizesFollowTheLoadFlag) {
  Loaded list(R"(<softwarelist name="l"><software name="s">
      <rom name="outside" size="1"/>
      <part name="p1">
        <rom name="outside_dataarea" size="1"/>
        <dataarea name="a">
          <rom size="0x10" loadflag="continue"/>
          <rom name="big" size="0x100000"/>
          <rom size="0x100000" loadflag="continue"/>
          <rom size="0x100000" loadflag="continue"/>
          <rom name="reloaded" size="0x2000"/>
          <rom size="0x2000" loadflag="reload"/>
          <rom size="0x2000" loadflag="reload_plain"/>
          <rom name="filled" size="0x80000"/>
          <rom size="0x80000" loadflag="fill" value="0"/>
          <rom name="ignored" size="0x20000"/>
          <rom size="0x20000" loadflag="ignore"/>
          <rom size="0x20000"/>
          <rom name="nosize"/>
          <rom loadflag="continue"/>
        </dataarea>
        <dataarea name="b">
          <rom size="0x100" loadflag="continue"/>
          <rom name="" size="4"/>
        </dataarea>
      </part>
    </software></softwarelist>)");
  EXPECT_EQ(list.roms("l#s"), (Sizes{{"big", 3145728},
                                     {"reloaded", 0x2000},
                                     {"filled", 0x80000},
                                     {"ignored", 0x40000},
                                     {"nosize", 0x100},  // a continuation in the next dataarea still counts
                                     {"", 4}}));        // an empty name is still a name
}

TEST(DatFileSoftwareList, DisksOnlyFromDiskAreas) {
  Loaded list(R"(<softwarelist name="l"><software name="s">
      <disk name="top"/>
      <part name="cd1"><disk name="inpart"/><diskarea name="cdrom"><disk name="one" sha1="AB"/></diskarea></part>
      <part name="cd2"><diskarea name="cdrom"><disk name="two.chd"/><disk name="three"/></diskarea></part>
    </software></softwarelist>)");
  std::vector<std::string> names;
  for (const auto& disk : list["l#s"]->getDisks()) names.push_back(disk->getName());
  EXPECT_EQ(names, (std::vector<std::string>{"one.chd", "two.chd", "three.chd"}));
  EXPECT_EQ(list["l#s"]->getDisks()[0]->getSHA1(), "AB");
}

TEST(DatFileSoftwareList, ItemsCarryNoOtherRelations) {
  Loaded list(R"(<softwarelist name="l">
      <software name="s" sampleof="t" romof="t" isbios="yes"><sample name="a"/><device_ref name="t"/></software>
      <software name="t"/>
    </softwarelist>)");
  const auto s = list["l#s"];
  EXPECT_TRUE(list.log.empty());
  EXPECT_TRUE(s->getSamples().empty());
  EXPECT_FALSE(s->hasDeviceRefs());
  EXPECT_FALSE(s->hasBios());
  EXPECT_TRUE(s->getRequiredMachines().empty());
  EXPECT_TRUE(list["l#t"]->getSampleUsers().empty());
}

TEST(DatFileSoftwareList, CloneReferencesInTheCollection) {
  Loaded list(R"(<softwarelists>
      <softwarelist name="l1" description="first"><software name="x"/><software name="y"/></softwarelist>
      <softwarelist name="l2" description="second">
        <software name="x"/>
        <software name="c" cloneof="y"/>
        <software name="d" cloneof="x"/>
        <software name="e" cloneof="e"/>
      </softwarelist>
      <softwarelist name="l1" description="again"><software name="z"/></softwarelist>
    </softwarelists>)");
  EXPECT_EQ(list.datFile->getType(), DatFileType::SoftwareListCollection);
  EXPECT_EQ(list.datFile->getHeader(), (HeaderMap{{"l1", "first"}, {"l2", "second"}}));
  EXPECT_EQ(list.machines.size(), 7u);
  EXPECT_NE(list["l1#x"], list["l2#x"]);
  EXPECT_NE(list["l1#z"], nullptr);
  // A parent is looked for in the clone's own list only.
  EXPECT_EQ(list.log, (Lines{"[warning] c has bad cloneof reference: y -> remove parent/clone relationship"}));
  EXPECT_EQ(list["l2#c"]->getCloneOf(), "");
  EXPECT_FALSE(list["l1#y"]->hasClones());
  const auto parent = list["l2#d"]->getCloneOfParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->getKeyPrefix(), "l2#");  // the copy is a software item too
  ASSERT_EQ(list["l2#x"]->getClones().size(), 1u);
  EXPECT_EQ(list["l2#x"]->getClones()[0]->getListName(), "l2");
  EXPECT_FALSE(list["l1#x"]->hasClones());
  EXPECT_FALSE(list["l2#e"]->isClone());
}

// Real lists: a rom's wanted size is what the file holds; "reload" and
// "fill" elements read no further bytes of it.
TEST(DatFileSoftwareList, RealListSizes) {
  const struct {
    const char* file;
    const char* key;
    const char* rom;
    std::uint64_t size;
  } cases[] = {
      {"neogeo.xml", "neogeo#kotm2", "039-c1.c1", 0x200000},          // continue
      {"neogeo.xml", "neogeo#kotm2", "039-c3.c3", 0x80000},           // no continuation
      {"neogeo.xml", "neogeo#zupapa", "070-p1.p1", 0x100000},         // fill in the next dataarea
      {"neogeo.xml", "neogeo#sbp", "001-003-02b.u2", 0x80000},        // three ignores
      {"a7800.xml", "a7800#foodfup", "ff hi e 8-16-84 845f.u1", 0x2000},  // reload
      {"a7800.xml", "a7800#dkongxmcc", "dkxm_final_demo.bin", 0x24000},   // continue
  };
  std::map<std::string, std::unique_ptr<Loaded>> lists;
  for (const auto& c : cases) {
    auto& list = lists[c.file];
    if (!list) {
      list = std::make_unique<Loaded>(testing_support::readFile(testing_support::dataDir() / "softlists" / c.file));
      EXPECT_TRUE(list->log.empty()) << c.file;
    }
    const auto machine = (*list)[c.key];
    ASSERT_NE(machine, nullptr) << c.key;
    bool found = false;
    for (const auto& rom : machine->getRoms()) {
      if (rom->getName() != c.rom) continue;
      found = true;
      EXPECT_EQ(rom->getSizeValue(), c.size) << c.key << " " << c.rom;
    }
    EXPECT_TRUE(found) << c.key << " " << c.rom;
  }
  EXPECT_EQ(lists["neogeo.xml"]->machines.size(), 3u);
  EXPECT_EQ(lists["a7800.xml"]->machines.size(), 181u);
  EXPECT_TRUE(lists["a7800.xml"]->machines.at("a7800#foodfup")->isClone());
}

}  // namespace
