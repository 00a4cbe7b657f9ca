// Loading a MAME list: machines by key, the reference pass and its repairs
// and warnings. Machines are visited in document order.
#include "model/DatFileStandard.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "model/ViewSplit.h"

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::string>;

Names namesOf(const std::vector<std::shared_ptr<Machine>>& machines) {
  Names names;
  for (const auto& machine : machines) names.push_back(machine->getName());
  return names;
}

// A MAME list of the given machines, loaded.
struct Loaded : model_testing::LoadedDatFile {
  explicit Loaded(const std::string& machinesXml, const std::string& rootAttributes = "")
      : LoadedDatFile("<mame" + rootAttributes + ">" + machinesXml + "</mame>") {}
  DatFileStandard& standard() const { return static_cast<DatFileStandard&>(*datFile); }
  pugi::xml_node element(const std::string& name) const {
    return document.document_element().find_child_by_attribute("machine", "name", name.c_str());
  }
  // "name=merge " for every item of the machine's element that has a merge.
  std::string merges(const std::string& name) const {
    std::string text;
    for (pugi::xml_node item : element(name).children()) {
      if (!item.attribute("merge")) continue;
      text += std::string(item.attribute("name").as_string()) + "=" + item.attribute("merge").as_string() + " ";
    }
    return text;
  }
};

TEST(DatFileStandard, HeaderAndMachinesWithoutReferences) {
  Loaded list(R"(<machine name="a"/><machine name="b"><rom name="first"/></machine>
                 <machine name="b"><rom name="second"/><rom name="third"/></machine>)",
              R"x( build="0.251 (mame0251)")x");
  EXPECT_EQ(list.datFile->getType(), DatFileType::MameList);
  EXPECT_EQ(list.datFile->getHeader(), (HeaderMap{{"0.251 (mame0251)", "0.251 (mame0251)"}}));
  ASSERT_EQ(list.machines.size(), 2u);
  // The first element of a key wins, without a message.
  ASSERT_EQ(list["b"]->getRoms().size(), 1u);
  EXPECT_EQ(list["b"]->getRoms()[0]->getName(), "first");
  EXPECT_TRUE(list.log.empty());

  Loaded empty("");
  EXPECT_TRUE(empty.machines.empty());
  EXPECT_EQ(empty.datFile->getHeader(), (HeaderMap{{"", ""}}));
  EXPECT_TRUE(empty.log.empty());
}

TEST(DatFileStandard, BadCloneOfIsRemoved) {
  Loaded list(R"(<machine name="c" cloneof="nope"/><machine name="self" cloneof="self"/>)");
  EXPECT_EQ(list.log, (Lines{"[warning] c has bad cloneof reference: nope -> remove parent/clone relationship"}));
  EXPECT_EQ(list["c"]->getCloneOf(), "");
  EXPECT_FALSE(list["c"]->isClone());
  EXPECT_EQ(list["c"]->getCloneOfParent(), nullptr);
  EXPECT_EQ(list["self"]->getCloneOf(), "self");  // its own name: no reference at all
  EXPECT_FALSE(list["self"]->hasClones());
}

TEST(DatFileStandard, CloneAndParentHoldSnapshots) {
  Loaded list(R"(<machine name="p"/><machine name="c1" cloneof="p"/><machine name="c2" cloneof="p"/>)");
  EXPECT_TRUE(list.log.empty());
  EXPECT_EQ(namesOf(list["p"]->getClones()), (Names{"c1", "c2"}));
  EXPECT_NE(list["p"]->getClones()[0], list["c1"]);  // a copy, not the map's object
  // Each clone's parent copy was made after it received that clone.
  EXPECT_EQ(namesOf(list["c1"]->getCloneOfParent()->getClones()), (Names{"c1"}));
  EXPECT_EQ(namesOf(list["c2"]->getCloneOfParent()->getClones()), (Names{"c1", "c2"}));
}

TEST(DatFileStandard, MissingSampleSetIsCreatedOnce) {
  Loaded list(R"(<machine name="m1" sampleof="s"><sample name="a"/><sample name="b.wav"/></machine>
                 <machine name="m2" sampleof="s"><sample name="c"/></machine>)");
  EXPECT_EQ(list.log, (Lines{"[warning] m1 has bad sampleof reference: s -> sample-only set was added"}));
  const auto generated = list["s"];
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->getDescription(), "s [generated]");
  Names samples;
  for (const auto& sample : generated->getSamples()) samples.push_back(sample->getName());
  EXPECT_EQ(samples, (Names{"a.wav", "b.wav"}));
  EXPECT_EQ(namesOf(generated->getSampleUsers()), (Names{"m1", "m2"}));
  EXPECT_TRUE(generated->getRoms().empty());
  EXPECT_EQ(list["m2"]->getSampleOfParent()->getName(), "s");
  // The generated set is a new last element of the document.
  const pugi::xml_node last = list.document.document_element().last_child();
  EXPECT_STREQ(last.attribute("name").as_string(), "s");
  EXPECT_STREQ(last.child("sample").attribute("name").as_string(), "a.wav");
}

TEST(DatFileStandard, ReferencesFindASampleSetGeneratedBeforeThem) {
  // "gen" is no machine of the list until a's step adds it: the machines
  // before a find nothing under that name, those after a find the new set.
  Loaded list(R"(<machine name="early" cloneof="gen" romof="gen"><rom name="r" merge="r"/><device_ref name="gen"/></machine>
      <machine name="a" sampleof="gen"><sample name="s"/></machine>
      <machine name="late" cloneof="gen" romof="gen"><rom name="r" merge="r"/><device_ref name="gen"/></machine>
      <machine name="dev" isdevice="yes"><device_ref name="gen"/></machine>
      <machine name="user"><device_ref name="dev"/></machine>)");
  EXPECT_EQ(list.log, (Lines{"[warning] early has bad cloneof reference: gen -> remove parent/clone relationship",
                             "[warning] early has bad romof reference : gen -> remove merge information",
                             "[warning] early has bad device reference: gen -> no device assigned",
                             "[warning] early has bad device reference: gen -> no device assigned",
                             "[warning] a has bad sampleof reference: gen -> sample-only set was added"}));
  EXPECT_EQ(list["early"]->getCloneOfParent(), nullptr);
  EXPECT_EQ(list.merges("early"), "r= ");
  ASSERT_NE(list["late"]->getCloneOfParent(), nullptr);
  EXPECT_EQ(list["late"]->getCloneOfParent()->getName(), "gen");
  EXPECT_EQ(list["late"]->getRomOf(), "gen");
  EXPECT_EQ(list.merges("late"), "r=r ");
  EXPECT_EQ(namesOf(list["late"]->getRequiredMachines()), (Names{"gen", "gen"}));
  EXPECT_EQ(namesOf(list["gen"]->getClones()), (Names{"late"}));
  // A device reached through another device is found there too.
  EXPECT_EQ(namesOf(list["dev"]->getDevices()), (Names{"gen"}));
  EXPECT_EQ(namesOf(list["user"]->getRequiredMachines()), (Names{"dev", "gen"}));
}

TEST(DatFileStandard, SampleParentWithoutSamplesTakesTheUsersSamples) {
  Loaded created(R"(<machine name="m1" sampleof="s"/><machine name="m2" sampleof="s"><sample name="c"/></machine>)");
  EXPECT_EQ(created.log, (Lines{"[warning] m1 has bad sampleof reference: s -> sample-only set was added",
                                "[warning] s is sample parent but misses samples -> samples were added"}));
  ASSERT_EQ(created["s"]->getSamples().size(), 1u);
  EXPECT_EQ(created["s"]->getSamples()[0]->getName(), "c.wav");

  Loaded existing(R"(<machine name="p"/><machine name="u" sampleof="p"><sample name="x"/></machine>)");
  EXPECT_EQ(existing.log, (Lines{"[warning] p is sample parent but misses samples -> samples were added"}));
  ASSERT_EQ(existing["p"]->getSamples().size(), 1u);
  EXPECT_EQ(existing["p"]->getSamples()[0]->getName(), "x.wav");
  EXPECT_FALSE(existing.element("p").child("sample"));  // in memory only
  // The user's parent copy was made after the samples were added.
  EXPECT_EQ(existing["u"]->getSampleOfParent()->getSamples().size(), 1u);
}

TEST(DatFileStandard, BadRomOfWithoutParentDropsEveryMerge) {
  Loaded list(R"(<machine name="m" romof="nope">
      <rom name="a" merge="a"/><rom name="b"/><disk name="d" merge="d"/></machine>)");
  EXPECT_EQ(list.log, (Lines{"[warning] m has bad romof reference : nope -> remove merge information"}));
  EXPECT_EQ(list["m"]->getRomOf(), "");
  EXPECT_EQ(list.merges("m"), "a= d= ");
  EXPECT_TRUE(list["m"]->getRequiredMachines().empty());
}

TEST(DatFileStandard, BadRomOfWithCloneParentKeepsMergesTheParentHas) {
  Loaded list(R"(<machine name="p"><rom name="a"/><disk name="d"/></machine>
      <machine name="c" cloneof="p" romof="nope">
        <rom name="a" merge="a"/><rom name="b" merge="b"/><rom name="e"/>
        <disk name="d" merge="d"/><disk name="x" merge="x"/></machine>)");
  EXPECT_EQ(list.log, (Lines{"[warning] c has bad romof reference : nope -> remove merge information"}));
  // Files the parent lacks become the clone's own, so its split set holds
  // them; the others still come from the parent.
  EXPECT_EQ(list.merges("c"), "a=a b= d=d x= ");
  EXPECT_EQ(list["c"]->getCloneOf(), "p");
  std::vector<std::string> split;
  for (const auto& rom : ViewSplit(list["c"]).getRoms()) split.push_back(rom->getName());
  EXPECT_EQ(split, (Names{"b", "e"}));
}

TEST(DatFileStandard, RomOfChainToBios) {
  Loaded list(R"(<machine name="c" cloneof="p" romof="p"/><machine name="p" romof="b"/>
      <machine name="b" isbios="yes"/><machine name="b2" isbios="yes" romof="nothing"/>)");
  EXPECT_TRUE(list.log.empty());  // a bios's own romof is not followed
  EXPECT_EQ(namesOf(list["c"]->getRequiredMachines()), (Names{"p", "b"}));
  ASSERT_TRUE(list["c"]->hasBios());
  EXPECT_EQ(list["c"]->getBios()->getName(), "b");
  EXPECT_EQ(namesOf(list["p"]->getRequiredMachines()), (Names{"b"}));
  EXPECT_EQ(list["p"]->getBios()->getName(), "b");
  EXPECT_FALSE(list["b"]->hasBios());
}

TEST(DatFileStandard, ChainBreakTwoLevelsUp) {
  Loaded list(R"(<machine name="m" romof="A"><rom name="r" merge="r"/></machine><machine name="A" romof="B"/>)");
  EXPECT_EQ(list.log, (Lines{"[warning] A has bad romof reference: B -> remove merge information",
                             "[warning] A has bad romof reference : B -> remove merge information"}));
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"A"}));
  EXPECT_EQ(list["m"]->getRomOf(), "");
  EXPECT_EQ(list.merges("m"), "r= ");
  EXPECT_FALSE(list["m"]->hasBios());

  // Visited the other way round, A's own repair comes first and m's chain
  // then ends cleanly at A.
  Loaded reversed(R"(<machine name="A" romof="B"/><machine name="m" romof="A"><rom name="r" merge="r"/></machine>)");
  EXPECT_EQ(reversed.log, (Lines{"[warning] A has bad romof reference : B -> remove merge information"}));
  EXPECT_EQ(namesOf(reversed["m"]->getRequiredMachines()), (Names{"A"}));
  EXPECT_EQ(reversed["m"]->getRomOf(), "A");
  EXPECT_EQ(reversed.merges("m"), "r=r ");
}

TEST(DatFileStandard, RomOfLoopThroughTwoMachines) {
  Loaded list(R"(<machine name="m" romof="A"/><machine name="A" romof="B"/><machine name="B" romof="A"/>)");
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"A", "B", "A"}));
  EXPECT_EQ(list.log, (Lines{"[warning] A has bad romof reference: B -> remove merge information",
                             "[warning] B has bad romof reference: A -> remove merge information"}));
  EXPECT_EQ(list["m"]->getRomOf(), "");
  EXPECT_EQ(list["A"]->getRomOf(), "");
  EXPECT_EQ(namesOf(list["B"]->getRequiredMachines()), (Names{"A"}));
}

TEST(DatFileStandard, RomOfLoopBackToTheMachine) {
  Loaded list(R"(<machine name="m" romof="A"/><machine name="A" romof="m"/>)");
  EXPECT_EQ(list.log, (Lines{"[warning] A has bad romof reference: m -> remove merge information"}));
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"A", "m", "A"}));
  EXPECT_EQ(list["m"]->getRomOf(), "");
  EXPECT_EQ(namesOf(list["A"]->getRequiredMachines()), (Names{"m"}));

  Loaded reversed(R"(<machine name="A" romof="m"/><machine name="m" romof="A"/>)");
  EXPECT_EQ(reversed.log, (Lines{"[warning] m has bad romof reference: A -> remove merge information"}));
  EXPECT_EQ(reversed["A"]->getRomOf(), "");
  EXPECT_EQ(namesOf(reversed["m"]->getRequiredMachines()), (Names{"A"}));
}

TEST(DatFileStandard, DeviceClosureEntersRequiredMachines) {
  Loaded list(R"(<machine name="m"><device_ref name="d2"/><device_ref name="d1"/></machine>
      <machine name="d1" isdevice="yes"><device_ref name="d3"/></machine>
      <machine name="d2" isdevice="yes"/><machine name="d3" isdevice="yes"/>)");
  EXPECT_TRUE(list.log.empty());
  EXPECT_EQ(namesOf(list["m"]->getDevices()), (Names{"d1", "d2"}));
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"d1", "d2", "d3"}));
  EXPECT_TRUE(list["m"]->hasDevices());
  EXPECT_EQ(namesOf(list["d1"]->getRequiredMachines()), (Names{"d3"}));

  std::set<std::string, std::less<>> seen;
  list.standard().collectDeviceRefs(list["m"], seen);
  EXPECT_EQ(seen, (std::set<std::string, std::less<>>{"d1", "d2", "d3"}));
}

TEST(DatFileStandard, MissingDevicesAreReported) {
  Loaded list(R"(<machine name="m"><device_ref name="gone"/><device_ref name="d1"/></machine>
      <machine name="d1" isdevice="yes"><device_ref name="lost"/></machine>)");
  EXPECT_EQ(list.log, (Lines{
                          "[warning] m has bad device reference: gone -> no device assigned",
                          "[warning] m has bad device reference: gone -> no device assigned",
                          "[warning] m has bad device reference: lost -> no device assigned",
                          "[warning] d1 has bad device reference: lost -> no device assigned",
                          "[warning] d1 has bad device reference: lost -> no device assigned",
                      }));
  EXPECT_EQ(namesOf(list["m"]->getDevices()), (Names{"d1"}));
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"d1"}));
}

TEST(DatFileStandard, DeviceChainBreakIsReportedWithoutRepair) {
  Loaded list(R"(<machine name="m" romof="p"><device_ref name="d"/></machine><machine name="p"/>
      <machine name="d" romof="nowhere"><rom name="r" merge="r"/></machine>)");
  EXPECT_EQ(list.log, (Lines{"[warning] d has bad romof reference: nowhere",
                             "[warning] d has bad romof reference : nowhere -> remove merge information"}));
  // First the romof chain, then each device with its own chain.
  EXPECT_EQ(namesOf(list["m"]->getRequiredMachines()), (Names{"p", "d"}));
  EXPECT_EQ(list["m"]->getRomOf(), "p");
}

}  // namespace

namespace {

TEST(DatFileStandard, OddDocumentsLoadWithoutHarm) {
  // Nameless machines and references, empty values, self references and a
  // device loop: all load, and references end where the rules say.
  Loaded list(R"(<machine><device_ref/></machine>
      <machine name="self" romof="self"><rom name="r" merge="x"/></machine>
      <machine name="loop1"><device_ref name="loop2"/></machine>
      <machine name="loop2"><device_ref name="loop1"/></machine>
      <machine name="odd" cloneof="" romof="" sampleof="" isbios="">
        <rom/><disk/><sample/><rom size="-5" crc="-1"/></machine>
      <other name="ignored"/>)");
  EXPECT_EQ(list.machines.size(), 5u);
  ASSERT_NE(list[""], nullptr);
  // The nameless machine references itself through a nameless device_ref.
  EXPECT_EQ(namesOf(list[""]->getDevices()), (Names{""}));
  // A romof naming the machine itself is no relation, repaired as one that
  // names no machine.
  EXPECT_TRUE(list["self"]->getRequiredMachines().empty());
  EXPECT_EQ(list["self"]->getRomOf(), "");
  EXPECT_EQ(list.merges("self"), "r= ");
  EXPECT_EQ(namesOf(list["loop1"]->getRequiredMachines()), (Names{"loop1", "loop2"}));
  const auto odd = list["odd"];
  EXPECT_FALSE(odd->isClone());
  EXPECT_FALSE(odd->isBios());
  ASSERT_EQ(odd->getRoms().size(), 2u);
  EXPECT_EQ(odd->getRoms()[0]->getName(), "");
  EXPECT_EQ(odd->getRoms()[1]->getCRCValue(), 0xFFFFFFFFu);  // as strtoul: "-1" wraps around
  EXPECT_EQ(odd->getDisks()[0]->getName(), ".chd");
  EXPECT_EQ(list.log, (Lines{"[warning] self has bad romof reference: self -> remove merge information"}));
}

}  // namespace

namespace {

// Large lists are built on several threads; the result must be that of a
// reading in document order.
TEST(DatFileStandard, LargeListKeepsDocumentOrder) {
  constexpr int kCount = 40000;
  std::string text;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "m" + std::to_string(i);
    text += "<machine name=\"" + name + "\"";
    if (i > 0) text += " cloneof=\"m" + std::to_string(i / 2) + "\"";
    text += "><rom name=\"r" + std::to_string(i) + "\"/><device_ref name=\"dev\"/></machine>";
  }
  // Duplicates of early names at the end: the first element still wins.
  text += R"(<machine name="m0"><rom name="late"/></machine><machine name="dev" isdevice="yes"/>)";
  Loaded list(text);
  EXPECT_TRUE(list.log.empty());
  EXPECT_EQ(list.machines.size(), static_cast<size_t>(kCount + 1));
  EXPECT_EQ(list["m0"]->getRoms()[0]->getName(), "r0");
  EXPECT_EQ(list["m39999"]->getRoms()[0]->getName(), "r39999");
  EXPECT_EQ(namesOf(list["m7"]->getClones()), (Names{"m14", "m15"}));
  EXPECT_EQ(namesOf(list["m39999"]->getRequiredMachines()), (Names{"dev"}));
}

}  // namespace

namespace {

// A list large enough to be read and looked up on several threads: devices
// that reach each other in a loop and romof chains to a bios give every
// game the same required machines wherever it stands in the list.
TEST(DatFileStandard, LargeListFollowsDevicesAndChainsAcrossTheList) {
  constexpr int kGames = 9000;
  constexpr int kDevices = 50;
  const auto deviceName = [](int j) { return "dev" + std::to_string(100 + j % kDevices); };
  std::string text = R"(<machine name="bios0" isbios="yes"/><machine name="bios1" isbios="yes"/>)";
  for (int i = 0; i < kGames; ++i) {
    const std::string name = "g" + std::to_string(i);
    text += "<machine name=\"" + name + "\" romof=\"bios" + std::to_string(i % 2) + "\"><device_ref name=\"" +
            deviceName(i) + "\"/></machine>";
  }
  for (int j = 0; j < kDevices; ++j) {
    text += "<machine name=\"" + deviceName(j) + "\" isdevice=\"yes\"><device_ref name=\"" + deviceName(j + 1) +
            "\"/></machine>";
  }
  Loaded list(text);
  EXPECT_TRUE(list.log.empty());
  Names devices;
  for (int j = 0; j < kDevices; ++j) devices.push_back(deviceName(j));
  for (const int i : {0, 1, 2047, 2048, 4500, 8999}) {
    const auto game = list["g" + std::to_string(i)];
    SCOPED_TRACE(game->getName());
    Names expected{"bios" + std::to_string(i % 2)};
    expected.insert(expected.end(), devices.begin(), devices.end());
    EXPECT_EQ(namesOf(game->getRequiredMachines()), expected);
    EXPECT_EQ(namesOf(game->getDevices()), (Names{deviceName(i)}));
    ASSERT_TRUE(game->hasBios());
    EXPECT_EQ(game->getBios()->getName(), "bios" + std::to_string(i % 2));
  }
  EXPECT_EQ(namesOf(list[deviceName(7)]->getRequiredMachines()).size(), static_cast<size_t>(kDevices));
  EXPECT_EQ(namesOf(list["bios1"]->getRequiredMachines()), Names{});
}

}  // namespace
