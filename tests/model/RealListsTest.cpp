// Real -listxml output loads without trouble and gives sane sets.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "model/DatFileStandard.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

// A list of the test data folder, loaded.
struct RealList {
  explicit RealList(const std::string& file)
      : loaded(std::make_unique<model_testing::LoadedDatFile>(
            testing_support::readFile(testing_support::dataDir() / "listxml" / file))) {}
  std::shared_ptr<Machine> at(const std::string& name) const { return loaded->machines.at(name); }
  DatFileStandard& standard() const { return static_cast<DatFileStandard&>(*loaded->datFile); }

  std::unique_ptr<model_testing::LoadedDatFile> loaded;
};

template <class Items>
Names namesOf(const Items& items) {
  Names names;
  for (const auto& item : items) names.push_back(item->getName());
  return names;
}

bool contains(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What must hold for every set of every list.
void checkEverySet(const RealList& list) {
  for (const auto& [key, machine] : list.loaded->machines) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, machine->getName());
    const ViewSplit split(machine);
    const ViewMerged full(machine, true);
    const ViewStandAlone standalone(machine, true);
    for (const auto& rom : split.getRoms()) {
      EXPECT_EQ(rom->getMerge(), "");
      EXPECT_FALSE(rom->isNoDump());
      EXPECT_NO_THROW(rom->getCRCValue());
    }
    EXPECT_GE(full.getRoms().size(), split.getRoms().size());
    EXPECT_GE(standalone.getRoms().size(), split.getRoms().size());
    for (const auto& required : machine->getRequiredMachines()) ASSERT_NE(required, nullptr);
    // Every device reached through device references that the list holds is
    // among the required machines.
    DatFileStandard::DeviceNames reached;
    list.standard().collectDeviceRefs(machine, reached);
    const Names required = namesOf(machine->getRequiredMachines());
    for (const auto& name : reached) {
      if (list.loaded->machines.count(name) != 0) {
        EXPECT_TRUE(contains(required, name)) << name;
      }
    }
  }
}

TEST(RealLists, Mame0251NeoGeoBios) {
  RealList list("mame0251-mslug.xml");
  EXPECT_EQ(list.loaded->machines.size(), 111u);
  // mslug6's bios is not in the file: its merge information goes, and
  // nothing else is worth a warning.
  EXPECT_EQ(list.loaded->log, (Lines{"[warning] mslug6 has bad romof reference : awbios -> remove merge information"}));
  EXPECT_TRUE(list.at("neogeo")->isBios());
  EXPECT_EQ(list.at("mslug2")->getBios()->getName(), "neogeo");
  // The game needs its bios and, besides it, only devices.
  const auto required = list.at("mslug2")->getRequiredMachines();
  EXPECT_TRUE(contains(namesOf(required), "neogeo"));
  EXPECT_TRUE(contains(namesOf(required), "z80"));
  for (const auto& machine : required) {
    EXPECT_TRUE(machine->getName() == "neogeo" || machine->isDevice()) << machine->getName();
  }
  EXPECT_EQ(list.at("mslug6")->getRomOf(), "");
  EXPECT_TRUE(list.at("mslug2t")->isClone());
  EXPECT_EQ(list.at("mslug2t")->getCloneOfParent()->getName(), "mslug2");

  // The bios's sound rom, listed twice by the bios itself, stays with the
  // bios in split sets and comes along in standalone ones.
  const auto split = namesOf(ViewSplit(list.at("mslug2")).getRoms());
  const auto standalone = namesOf(ViewStandAlone(list.at("mslug2"), true).getRoms());
  EXPECT_FALSE(contains(split, "neogeo/sm1.sm1"));
  EXPECT_TRUE(contains(standalone, "neogeo/sm1.sm1"));
  checkEverySet(list);
}

TEST(RealLists, Mame0251InvadersSamples) {
  RealList list("mame0251-invaders.xml");
  EXPECT_EQ(list.loaded->machines.size(), 22u);
  EXPECT_EQ(list.loaded->log, (Lines{"[warning] invaders is sample parent but misses samples -> samples were added"}));
  EXPECT_FALSE(list.at("invaders")->getSamples().empty());
  EXPECT_TRUE(list.at("invaders")->hasSampleUsers());
  EXPECT_FALSE(ViewMerged(list.at("invaders"), true).getSamples().empty());
  EXPECT_TRUE(ViewSplit(list.at("invaders")).getSamples().empty());
  checkEverySet(list);
}

TEST(RealLists, Mame0251KinstDisks) {
  RealList list("mame0251-kinst.xml");
  EXPECT_EQ(list.loaded->machines.size(), 26u);
  EXPECT_TRUE(list.loaded->log.empty());
  EXPECT_EQ(namesOf(ViewSplit(list.at("kinst2")).getDisks()), (Names{"kinst2.chd"}));
  EXPECT_TRUE(ViewSplit(list.at("kinst2uk")).getDisks().empty());  // merged into its parent
  EXPECT_EQ(namesOf(ViewStandAlone(list.at("kinst2uk"), true).getDisks()), (Names{"kinst2.chd"}));
  checkEverySet(list);
}

TEST(RealLists, Mame0251KonamiGvBios) {
  RealList list("mame0251-konamigv.xml");
  EXPECT_EQ(list.loaded->machines.size(), 35u);
  EXPECT_TRUE(list.loaded->log.empty());
  EXPECT_TRUE(list.at("konamigv")->isBios());
  EXPECT_EQ(list.at("btchamp")->getBios()->getName(), "konamigv");
  EXPECT_EQ(list.at("btchamp")->getRequiredMachines().front()->getName(), "konamigv");
  EXPECT_EQ(list.at("btchamp")->getDevices().size(), list.at("btchamp")->getDeviceRefs().size());
  checkEverySet(list);
}

TEST(RealLists, Mame0251PacmanFamily) {
  RealList list("mame0251-pacman.xml");
  EXPECT_EQ(list.loaded->machines.size(), 65u);
  EXPECT_EQ(list.at("pacman")->getCloneOfParent()->getName(), "puckman");
  EXPECT_TRUE(contains(namesOf(list.at("puckman")->getClones()), "pacman"));
  const auto full = namesOf(ViewMerged(list.at("puckman"), true).getRoms());
  EXPECT_TRUE(std::any_of(full.begin(), full.end(), [](const std::string& n) { return n.rfind("pacman/", 0) == 0; }));
  checkEverySet(list);
}

}  // namespace
