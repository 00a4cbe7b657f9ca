// Machines, roms, disks and samples read from their elements.
#include "model/MachineStandard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>

#include "ModelTestSupport.h"
#include "base/TextHelpers.h"
#include "model/DiskStandard.h"
#include "model/RomStandard.h"
#include "model/SampleStandard.h"

namespace {

using model_testing::parse;

pugi::xml_node firstElement(pugi::xml_document& document, const std::string& text) {
  parse(document, text);
  return document.document_element();
}

TEST(ItemNames, DiskAndSampleExtensions) {
  std::setlocale(LC_ALL, "C.UTF-8");
  struct Case {
    const char* element;
    const char* expected;
  } cases[] = {
      {R"(<disk name="game"/>)", "game.chd"},
      {R"(<disk name="game.CHD"/>)", "game.CHD"},
      {R"(<disk name="a.chd.bak"/>)", "a.chd.bak.chd"},
      {R"(<disk/>)", ".chd"},
      {R"(<disk name="hd"/>)", "hd.chd"},
      {R"(<sample name="fire"/>)", "fire.wav"},
      {R"(<sample name="FIRE.WAV"/>)", "FIRE.WAV"},
      {R"(<sample name=""/>)", ".wav"},
  };
  for (const auto& c : cases) {
    pugi::xml_document document;
    const pugi::xml_node node = firstElement(document, c.element);
    const std::string name =
        std::string(node.name()) == "disk" ? DiskStandard(node).getName() : SampleStandard(node).getName();
    EXPECT_EQ(name, c.expected) << c.element;
  }
}

TEST(RomStandard, HashAndSizeTexts) {
  pugi::xml_document document;
  RomStandard rom(firstElement(document, R"(<rom name="A.BIN" size="0x100" crc="ABCD1234" sha1="ABCDEF0123"/>)"));
  EXPECT_EQ(rom.getName(), "A.BIN");
  EXPECT_EQ(rom.getSize(), "0x100");
  EXPECT_EQ(rom.getSizeValue(), 256u);
  EXPECT_EQ(rom.getCRC(), "abcd1234");
  EXPECT_EQ(rom.getCRCValue(), 2882343476u);
  EXPECT_EQ(rom.getSHA1(), "abcdef0123");
  EXPECT_EQ(rom.getMerge(), "");

  pugi::xml_document bare;
  RomStandard empty(firstElement(bare, "<rom/>"));
  EXPECT_EQ(empty.getSize(), "");
  EXPECT_EQ(empty.getSizeValue(), 0u);
  EXPECT_EQ(empty.getCRC(), "");
}

TEST(RomStandard, CrcValueFollowsStoulRules) {
  struct Case {
    const char* crc;
    std::uint32_t value;
  } cases[] = {
      {"1234", 0x1234u},          // not zero-filled
      {"  0x1f", 0x1fu},          // white space and prefix accepted
      {"ffffffff", 0xffffffffu},  // the largest value
      {"12g4", 0x12u},            // the number ends at the first non-digit
      {"0xg", 0u},                // "0x" without a digit is the "0" alone
      {"00000000ab", 0xabu},      // leading zeros do not overflow
  };
  for (const auto& c : cases) {
    pugi::xml_document document;
    pugi::xml_node node = firstElement(document, "<rom/>");
    node.append_attribute("crc").set_value(c.crc);
    EXPECT_EQ(RomStandard(node).getCRCValue(), c.value) << c.crc;
    EXPECT_EQ(RomStandard(node).getCRC(), toLower(c.crc)) << c.crc;
  }
}

TEST(RomStandard, CrcValueThrowsOnBadText) {
  for (const char* element : {"<rom/>", R"(<rom crc=""/>)", R"(<rom crc="zz"/>)"}) {
    pugi::xml_document document;
    RomStandard rom(firstElement(document, element));
    try {
      rom.getCRCValue();
      ADD_FAILURE() << element << " did not throw";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "invalid stoul argument");
    }
  }
  pugi::xml_document document;
  RomStandard rom(firstElement(document, R"(<rom crc="1ffffffff"/>)"));
  try {
    rom.getCRCValue();
    ADD_FAILURE() << "1ffffffff did not throw";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "stoul argument out of range");
  }
}

TEST(RomStandard, DumpStatusIsExact) {
  struct Case {
    const char* status;
    bool noDump, badDump, goodDump;
  } cases[] = {
      {nullptr, false, false, true},      {"nodump", true, false, false}, {"baddump", false, true, false},
      {"BADDUMP", false, false, true},    {"good", false, false, true},   {" nodump", false, false, true},
  };
  for (const auto& c : cases) {
    pugi::xml_document document;
    pugi::xml_node node = firstElement(document, "<rom/>");
    if (c.status != nullptr) node.append_attribute("status").set_value(c.status);
    const RomStandard rom(node);
    const DiskStandard disk(node);
    const char* label = c.status ? c.status : "(none)";
    EXPECT_EQ(rom.isNoDump(), c.noDump) << label;
    EXPECT_EQ(rom.isBadDump(), c.badDump) << label;
    EXPECT_EQ(rom.isGoodDump(), c.goodDump) << label;
    EXPECT_EQ(disk.isNoDump(), c.noDump) << label;
    EXPECT_EQ(disk.isBadDump(), c.badDump) << label;
    EXPECT_EQ(disk.isGoodDump(), c.goodDump) << label;
  }
}

TEST(DiskStandard, Sha1IsKeptAsWritten) {
  pugi::xml_document document;
  DiskStandard disk(firstElement(document, R"(<disk name="d" sha1="ABCDEF" merge="p"/>)"));
  EXPECT_EQ(disk.getSHA1(), "ABCDEF");
  EXPECT_EQ(disk.getMerge(), "p");
}

const char* const kMachine = R"(<machine name="game" sourcefile="drv.cpp" cloneof="parent" romof="parent"
    sampleof="game" isbios="Yes" isdevice="yes">
  <description>Game &amp; Co</description>
  <year>1981</year>
  <manufacturer>Maker</manufacturer>
  <rom name="r1" size="1"/>
  <part><rom name="nested"/></part>
  <disk name="d1"/>
  <rom name="r2" size="2"/>
  <sample name="s1"/>
  <device_ref name="b"/>
  <device_ref name="a"/>
  <device_ref name="b"/>
  <device_ref/>
</machine>)";

TEST(MachineStandard, ReadsItsElement) {
  pugi::xml_document document;
  MachineStandard machine(firstElement(document, kMachine));
  EXPECT_EQ(machine.getKeyPrefix(), "");
  EXPECT_EQ(machine.getName(), "game");
  EXPECT_EQ(machine.getListName(), "");
  EXPECT_EQ(machine.getDescription(), "Game & Co");
  EXPECT_EQ(machine.getYear(), "1981");
  EXPECT_EQ(machine.getManufacturer(), "Maker");
  EXPECT_EQ(machine.getSourceFile(), "drv.cpp");
  EXPECT_EQ(machine.getCloneOf(), "parent");
  EXPECT_EQ(machine.getRomOf(), "parent");
  EXPECT_FALSE(machine.isBios());  // "Yes" is not "yes"
  EXPECT_TRUE(machine.isDevice());
  EXPECT_FALSE(machine.isMechanical());
  EXPECT_TRUE(machine.isClone());
  EXPECT_FALSE(machine.hasSampleParent());  // its own name
  EXPECT_EQ(machine.getSampleOf(), "game");

  const auto roms = machine.getRoms();  // direct children only, in order
  ASSERT_EQ(roms.size(), 2u);
  EXPECT_EQ(roms[0]->getName(), "r1");
  EXPECT_EQ(roms[1]->getName(), "r2");
  ASSERT_EQ(machine.getDisks().size(), 1u);
  EXPECT_EQ(machine.getDisks()[0]->getName(), "d1.chd");
  ASSERT_EQ(machine.getSamples().size(), 1u);
  EXPECT_EQ(machine.getSamples()[0]->getName(), "s1.wav");
  EXPECT_TRUE(machine.hasDeviceRefs());
  EXPECT_EQ(machine.getDeviceRefs(), (std::vector<std::string>{"", "a", "b"}));
}

TEST(MachineStandard, EveryCallBuildsNewItems) {
  pugi::xml_document document;
  MachineStandard machine(firstElement(document, kMachine));
  const auto first = machine.getRoms();
  const auto second = machine.getRoms();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(first[i], second[i]);
    EXPECT_EQ(first[i]->getName(), second[i]->getName());
  }
}

TEST(MachineStandard, CloneOfItsOwnNameIsNoClone) {
  pugi::xml_document document;
  MachineStandard machine(firstElement(document, R"(<machine name="m" cloneof="m" sampleof="x"/>)"));
  EXPECT_FALSE(machine.isClone());
  EXPECT_EQ(machine.getCloneOf(), "m");
  EXPECT_TRUE(machine.hasSampleParent());
  EXPECT_TRUE(machine.getRoms().empty());
  EXPECT_FALSE(machine.hasDeviceRefs());
}

TEST(MachineStandard, DefaultConstructedIsEmpty) {
  MachineStandard machine;
  EXPECT_EQ(machine.getName(), "");
  EXPECT_EQ(machine.getDescription(), "");
  EXPECT_FALSE(machine.isBios());
  EXPECT_FALSE(machine.isClone());
  EXPECT_FALSE(machine.hasClones());
  EXPECT_FALSE(machine.hasBios());
  EXPECT_TRUE(machine.getRoms().empty());
  EXPECT_TRUE(machine.getSamples().empty());
  EXPECT_TRUE(machine.getDisks().empty());
  EXPECT_TRUE(machine.getDeviceRefs().empty());
  EXPECT_EQ(machine.getBios(), nullptr);
  EXPECT_EQ(machine.getCloneOfParent(), nullptr);
}

TEST(MachineStandard, SnapshotKeepsTheListsOfItsMoment) {
  pugi::xml_document document;
  parse(document, R"(<mame><machine name="p"><rom name="r"/></machine><machine name="c"/>
      <machine name="s"><sample name="x"/></machine></mame>)");
  auto parent = std::make_shared<MachineStandard>(document.document_element().child("machine"));
  auto clone = std::make_shared<MachineStandard>(parent->getNode().next_sibling());
  auto sampler = std::make_shared<MachineStandard>(clone->getNode().next_sibling());

  const auto before = parent->snapshot();
  parent->addClone(clone->snapshot());
  parent->addSamples(sampler);
  const auto after = parent->snapshot();

  EXPECT_NE(before.get(), parent.get());
  EXPECT_FALSE(before->hasClones());
  EXPECT_TRUE(before->getSamples().empty());
  EXPECT_TRUE(parent->hasClones());
  ASSERT_EQ(parent->getSamples().size(), 1u);
  EXPECT_EQ(parent->getSamples()[0]->getName(), "x.wav");  // the sample keeps its own element
  EXPECT_TRUE(after->hasClones());
  EXPECT_EQ(after->getSamples().size(), 1u);
  // Same element, so names and roms agree, also after a change of text.
  EXPECT_EQ(before->getName(), "p");
  EXPECT_EQ(before->getRoms().size(), parent->getRoms().size());
  parent->getNode().attribute("name").set_value("q");
  EXPECT_EQ(before->getName(), "q");
}

// Copies share a relation list that keeps growing: each one still sees
// the list as it was when it was made, however many came after it.
TEST(MachineStandard, EverySnapshotKeepsItsShareOfAGrowingList) {
  pugi::xml_document document;
  parse(document, R"(<mame><machine name="p"/><machine name="x"/></mame>)");
  auto parent = std::make_shared<MachineStandard>(document.document_element().child("machine"));
  const auto other = std::make_shared<MachineStandard>(parent->getNode().next_sibling());
  std::vector<std::shared_ptr<MachineStandard>> related;
  std::vector<std::shared_ptr<MachineStandard>> copies;
  for (int i = 0; i < 40; ++i) {
    related.push_back(std::make_shared<MachineStandard>());
    parent->addClone(related.back());
    parent->addRequiredMachine(related.back());
    copies.push_back(parent->snapshot());
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    const auto clones = copies[i]->getClones();
    const auto required = copies[i]->getRequiredMachines();
    ASSERT_EQ(clones.size(), i + 1);
    ASSERT_EQ(required.size(), i + 1);
    for (size_t j = 0; j <= i; ++j) {
      EXPECT_EQ(clones[j], related[j]) << i << " " << j;
      EXPECT_EQ(required[j], related[j]) << i << " " << j;
    }
  }
  // A copy that is given more (the loader never does) takes a list of its
  // own: neither the machine nor the later copies see the addition.
  copies[10]->addClone(other);
  EXPECT_EQ(copies[10]->getClones().size(), 12u);
  EXPECT_EQ(copies[10]->getClones().back(), other);
  EXPECT_EQ(copies[11]->getClones()[11], related[11]);
  EXPECT_EQ(parent->getClones().size(), 40u);
  parent->addClone(other);
  EXPECT_EQ(copies.back()->getClones().size(), 40u);
  EXPECT_EQ(parent->getClones().back(), other);
}

}  // namespace
