// The sets of real MAME families in every merge mode hold the files that
// their users expect: split clones only what they do not share, full
// parents their clones' files, standalone sets their parent's, bios and
// device files, never a file that was not dumped, and no name twice unless
// the data file itself lists it twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

using Names = std::vector<std::string>;

std::unique_ptr<model_testing::LoadedDatFile> loadList(const std::string& file) {
  return std::make_unique<model_testing::LoadedDatFile>(
      testing_support::readFile(testing_support::dataDir() / "listxml" / file));
}

std::shared_ptr<MachineView> viewOf(const std::string& mode, const std::shared_ptr<Machine>& machine,
                                    bool subfolders) {
  if (mode == "split") return std::make_shared<ViewSplit>(machine);
  if (mode == "full") return std::make_shared<ViewMerged>(machine, subfolders);
  return std::make_shared<ViewStandAlone>(machine, subfolders);
}

template <class Items>
Names sortedNames(const Items& items) {
  Names names;
  for (const auto& item : items) names.push_back(item->getName());
  std::sort(names.begin(), names.end());
  return names;
}

Names prefixed(const std::string& owner, Names names) {
  for (auto& name : names) name = owner + "/" + name;
  return names;
}

Names joined(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

const Names kPacman = {"pacman.5e", "pacman.5f", "pacman.6e", "pacman.6f", "pacman.6h", "pacman.6j"};
const Names kPuckman = {"pm1-1.7f",    "pm1-2.3m",    "pm1-3.1m",    "pm1-4.4a",    "pm1_chg1.5e", "pm1_chg2.5h",
                        "pm1_chg3.5f", "pm1_chg4.5j", "pm1_prg1.6e", "pm1_prg2.6k", "pm1_prg3.6f", "pm1_prg4.6m",
                        "pm1_prg5.6h", "pm1_prg6.6n", "pm1_prg7.6j", "pm1_prg8.6p"};

const Names kKinst2 = {"ki2-l10.u98", "ki2-l11.u98", "ki2-l13.u98", "ki2-l14.u98",  "ki2_l1.u10",
                       "ki2_l1.u11",  "ki2_l1.u12",  "ki2_l1.u13",  "ki2_l1.u33",   "ki2_l1.u34",
                       "ki2_l1.u35",  "ki2_l1.u36",  "ki2_l14p.u98"};
const Names kKinst2uk = {"ki2-l13k.u98", "ki2-l14k.u98", "ki2_d14p.u98"};

TEST(ViewsReview, RealFamiliesHoldTheExpectedFiles) {
  struct Case {
    const char* file;
    const char* mode;
    const char* machine;
    bool subfolders;
    Names roms, disks;
  } cases[] = {
      // Split: a clone holds only the roms it does not share with its parent.
      {"mame0251-pacman.xml", "split", "pacman", true, kPacman, {}},
      {"mame0251-pacman.xml", "split", "puckman", true, kPuckman, {}},
      // Full: the parent holds its clone's roms in the clone's subfolder, or
      // beside its own in plain folders.
      {"mame0251-pacman.xml", "full", "puckman", true, joined(kPuckman, prefixed("pacman", kPacman)), {}},
      {"mame0251-pacman.xml", "full", "puckman", false, joined(kPuckman, kPacman), {}},
      // Standalone: the parent's roms come along; a device that needs another
      // device's rom carries it.
      {"mame0251-pacman.xml", "standalone", "pacman", true, joined(kPacman, prefixed("puckman", kPuckman)), {}},
      {"mame0251-pacman.xml", "split", "namco_de_pcb", true, {}, {}},
      {"mame0251-pacman.xml", "standalone", "namco_de_pcb", true, {"namcoc68/c68.bin"}, {}},
      // A bios game: split leaves the bios rom to the bios set, standalone
      // carries it; a rom that was never dumped is in no set.
      {"mame0251-konamigv.xml", "split", "btchamp", true, {"btchmp.25c"}, {"btchamp.chd"}},
      {"mame0251-konamigv.xml", "standalone", "btchamp", true, {"btchmp.25c", "konamigv/999a01.7e"}, {"btchamp.chd"}},
      {"mame0251-konamigv.xml", "split", "tmosh", true, {}, {"673jaa01.chd"}},
      {"mame0251-konamigv.xml", "standalone", "tmosh", false, {"999a01.7e"}, {"673jaa01.chd"}},
      // Disks: a clone's merged disk belongs to the parent's set, and a
      // standalone clone carries it under its own name.
      {"mame0251-kinst.xml", "split", "kinst2uk", true, kKinst2uk, {}},
      {"mame0251-kinst.xml", "standalone", "kinst2uk", true, joined(kKinst2uk, prefixed("kinst2", kKinst2)), {"kinst2.chd"}},
      {"mame0251-kinst.xml", "standalone", "kinstb", true, {"1.u14", "2.u15", "3.u16", "4.u17", "s_smp/spc700.rom"}, {}},
  };
  std::map<std::string, std::unique_ptr<model_testing::LoadedDatFile>> lists;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.mode + " " + c.machine + (c.subfolders ? " subfolders" : " flat"));
    auto& list = lists[c.file];
    if (!list) list = loadList(c.file);
    const auto set = viewOf(c.mode, list->machines.at(c.machine), c.subfolders);
    EXPECT_EQ(sortedNames(set->getRoms()), c.roms);
    EXPECT_EQ(sortedNames(set->getDisks()), c.disks);
  }
}

// Whether a machine's own data lists a rom under the name more than once.
bool listsTwice(const Machine& machine, const std::string& name) {
  const auto roms = machine.getRoms();
  return std::count_if(roms.begin(), roms.end(), [&](const auto& rom) { return rom->getName() == name; }) > 1;
}

TEST(ViewsReview, NoSetOfARealListHoldsAnUndumpedFileOrANameTwice) {
  for (const char* file : {"mame0251-mslug.xml", "mame0251-invaders.xml", "mame0251-kinst.xml",
                           "mame0251-konamigv.xml", "mame0251-pacman.xml"}) {
    const auto list = loadList(file);
    for (const char* mode : {"split", "full", "standalone"}) {
      for (const bool subfolders : {true, false}) {
        for (const auto& [key, machine] : list->machines) {
          if (mode == std::string("full") && machine->isClone()) continue;
          SCOPED_TRACE(std::string(file) + " " + mode + " " + key + (subfolders ? " subfolders" : " flat"));
          const auto set = viewOf(mode, machine, subfolders);
          std::map<std::string, int> count;
          for (const auto& rom : set->getRoms()) {
            EXPECT_FALSE(rom->isNoDump()) << rom->getName();
            EXPECT_EQ(rom->getMerge(), "") << rom->getName();
            ++count[rom->getName()];
          }
          for (const auto& disk : set->getDisks()) {
            EXPECT_FALSE(disk->isNoDump()) << disk->getName();
            EXPECT_EQ(count[disk->getName()]++, 0) << disk->getName();
          }
          for (const auto& [name, times] : count) {
            if (times == 1) continue;
            // Only a machine that lists the name twice itself may do so.
            const std::string bare = name.substr(name.rfind('/') + 1);
            bool fromData = listsTwice(*machine, bare);
            for (const auto& other : machine->getRequiredMachines()) fromData = fromData || listsTwice(*other, bare);
            EXPECT_TRUE(fromData) << name << " listed " << times << " times";
          }
        }
      }
    }
  }
}

}  // namespace
