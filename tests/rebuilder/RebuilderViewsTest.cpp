// Views of the merge mode, the placeholder table and destination folders,
// including names that would lead outside the destination.
#include <algorithm>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

const char* const kFamily = R"(
<machine name="neogeo" isbios="yes"><description>bios</description><year>1990</year><manufacturer>SNK</manufacturer>
  <rom name="bios.rom" size="4" crc="11111111" sha1="1111111111111111111111111111111111111111"/></machine>
<machine name="mslug" romof="neogeo"><description>game</description><year>19??</year><manufacturer>Foo / Bar</manufacturer>
  <rom name="bios.rom" merge="bios.rom" size="4" crc="11111111" sha1="1111111111111111111111111111111111111111"/>
  <rom name="m.rom" size="4" crc="22222222" sha1="2222222222222222222222222222222222222222"/></machine>
<machine name="mslugc" cloneof="mslug" romof="mslug"><description>clone</description>
  <rom name="c.rom" size="4" crc="33333333" sha1="3333333333333333333333333333333333333333"/></machine>
<machine name="dev" isdevice="yes"><description>device</description>
  <rom name="d.rom" size="4" crc="44444444" sha1="4444444444444444444444444444444444444444"/></machine>
<machine name="mech" ismechanical="yes"><description>mech</description></machine>
<machine name="3dgame"><description>x</description></machine>
<machine name="?game"><description>x</description></machine>
<machine name="&#233;mile"><description>x</description></machine>
)";

class RebuilderViews : public EngineTest {
 protected:
  void SetUp() override {
    loadDat(mameXml(kFamily));
    makeRebuilder();
  }

  // The destination folder recorded for a set, relative to the destination.
  std::string folderOf(const std::string& key) {
    const auto found = rebuilder->DestinationFolders.find(key);
    if (found == rebuilder->DestinationFolders.end()) return "<none>";
    std::string relative = found->second.lexically_normal().lexically_relative(destinationDir).string();
    if (relative.size() > 1 && relative.back() == '/') relative.pop_back();
    return relative;
  }

  void prepareWith(const std::string& patternText, MergeMode mode = MergeMode::Split) {
    rebuilder->mergeMode = mode;
    rebuilder->setPattern(patternText);
    prepare();
  }
};

TEST_F(RebuilderViews, EmptyPatternGivesTheDestinationItself) {
  prepareWith("");
  EXPECT_EQ(folderOf("mslug"), ".");
  EXPECT_EQ(rebuilder->DestinationFolders.size(), 8u);
  EXPECT_TRUE(log.contains("building split view, rebuilder map and destination patterns"));
}

TEST_F(RebuilderViews, YearAndManufacturerAreCleaned) {
  prepareWith("#YEAR#\\#MANUFACTURER#");
  EXPECT_EQ(folderOf("mslug"), "19_/Foo _ Bar");
  EXPECT_EQ(folderOf("neogeo"), "1990/SNK");
  EXPECT_EQ(folderOf("dev"), "-/-");  // missing year and manufacturer
}

TEST_F(RebuilderViews, PlaceholderTable) {
  prepareWith("#TYPE#/#BIOSSPLIT#/#BIOS#/#FIRSTCHAR#");
  const std::pair<std::string, std::string> cases[] = {
      {"neogeo", "#bios/#bios_neogeo/neogeo/n"},
      {"mslug", "#default/#bios_neogeo/neogeo/m"},
      {"dev", "#device/#device/-/d"},
      {"mech", "#mechanical/#mechanical/-/m"},
      {"3dgame", "#default/#default/-/3"},
      {"?game", "#default/#default/-/_"},
      {"\xC3\xA9mile", "#default/#default/-/\xC3\xA9"},  // a whole character, not a byte
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(folderOf(key), expected) << key;
}

struct ValueCase {
  std::string manufacturer;
  std::string year;
  std::string expected;  // the folder of "#MANUFACTURER#/#YEAR#/#MANUFACTURER#"
};

// Ordinary data values, each filled in wherever its placeholder stands.
TEST_F(RebuilderViews, PlaceholderValuesAreFilledInEverywhere) {
  const ValueCase cases[] = {
      {"Namco", "1990", "Namco/1990/Namco"},
      {"Capcom (licensed from Data East)", "1991", "Capcom (licensed from Data East)/1991/Capcom (licensed from Data East)"},
      {"Sega / Gremlin", "198?", "Sega _ Gremlin/198_/Sega _ Gremlin"},
      {"Taito::Corp", "19??", "Taito_Corp/19_/Taito_Corp"},
      {"A<b>|c\"d*", "1980", "A_b_c_d_/1980/A_b_c_d_"},
      {"Bally\\Midway", "1982", "Bally\\Midway/1982/Bally\\Midway"},  // a backslash is kept
      {"\xC3\x89lectronique & Co. 50%", "1983", "\xC3\x89lectronique & Co. 50%/1983/\xC3\x89lectronique & Co. 50%"},
      {"#TYPE# Inc", "1984", "#default Inc/1984/#default Inc"},  // a later placeholder in a value is filled too
      {"#YEAR# Inc", "1985", "#YEAR# Inc/1985/#YEAR# Inc"},      // an earlier one is not
      {"", "", "-/-/-"},
  };
  std::string machines;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    pugi::xml_document element;
    auto machine = element.append_child("machine");
    machine.append_attribute("name").set_value(("m" + std::to_string(i)).c_str());
    if (!cases[i].year.empty()) machine.append_child("year").text().set(cases[i].year.c_str());
    if (!cases[i].manufacturer.empty()) {
      machine.append_child("manufacturer").text().set(cases[i].manufacturer.c_str());
    }
    std::ostringstream text;
    element.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    machines += text.str();
  }
  document.reset();
  loadDat(mameXml(machines));
  makeRebuilder();
  prepareWith("#MANUFACTURER#/#YEAR#/#MANUFACTURER#");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(folderOf("m" + std::to_string(i)), cases[i].expected) << cases[i].manufacturer;
  }
}

// A dollar sign in a value is a character like any other.
TEST_F(RebuilderViews, DollarSignsInValuesStayAsTheyAre) {
  document.reset();
  loadDat(mameXml(R"(<machine name="m"><year>1990</year><manufacturer>Cash$'Co $&amp; $1 $$</manufacturer></machine>)"));
  makeRebuilder();
  prepareWith("#MANUFACTURER#/#YEAR#");
  EXPECT_EQ(folderOf("m"), "Cash$'Co $& $1 $$/1990");
}

TEST_F(RebuilderViews, SoftListOfAStandardListIsEmpty) {
  prepareWith("x\\#SOFTLIST#");
  EXPECT_EQ(folderOf("mslug"), "x");
}

TEST_F(RebuilderViews, CollectionPutsEachSetUnderItsList) {
  document.reset();
  loadDat(R"(<softwarelists><softwarelist name="nes" description="NES">
    <software name="smb"><description>x</description><part name="cart" interface="nes_cart">
      <dataarea name="prg" size="4"><rom name="smb.prg" size="4" crc="55555555" sha1="5555555555555555555555555555555555555555"/></dataarea>
    </part></software></softwarelist></softwarelists>)");
  makeRebuilder();
  prepareWith("");
  EXPECT_EQ(folderOf("nes#smb"), "nes");
  ASSERT_EQ(rebuilder->WantedByCrc.count(0x55555555u), 1u);
}

TEST_F(RebuilderViews, FullModeLeavesClonesOut) {
  const std::pair<MergeMode, bool> cases[] = {
      {MergeMode::Split, true}, {MergeMode::Full, false}, {MergeMode::StandAlone, true}};
  for (const auto& [mode, cloneHasSet] : cases) {
    makeRebuilder();
    prepareWith("", mode);
    EXPECT_EQ(rebuilder->DestinationFolders.count("mslugc") == 1, cloneHasSet) << static_cast<int>(mode);
    EXPECT_EQ(rebuilder->DestinationFolders.count("mslug"), 1u);
  }
  // In full mode the clone's rom belongs to its parent's set, in a subfolder.
  ASSERT_EQ(rebuilder->mergeMode, MergeMode::StandAlone);
  makeRebuilder();
  prepareWith("", MergeMode::Full);
  const auto& targets = rebuilder->WantedByCrc.at(0x33333333u);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].view->getName(), "mslug");
  EXPECT_TRUE(log.contains("building full view"));
}

TEST_F(RebuilderViews, FilterMustMatchTheWholeName) {
  document.reset();
  loadDat(mameXml(R"(<machine name="abc"><rom name="a" size="1" crc="1"/></machine>
                    <machine name="xabc"><rom name="b" size="1" crc="2"/></machine>)"));
  makeRebuilder();
  rebuilder->filter = "ab.*";
  prepareWith("");
  EXPECT_EQ(rebuilder->DestinationFolders.count("abc"), 1u);
  EXPECT_EQ(rebuilder->DestinationFolders.count("xabc"), 0u);
  EXPECT_EQ(rebuilder->WantedByCrc.count(1u), 1u);
  EXPECT_EQ(rebuilder->WantedByCrc.count(2u), 0u);
}

struct FilterCase {
  std::string filter;
  std::string passing;  // the names that get a set, in name order, joined by blanks
};

// Filters as users write them: a name passes only when it matches whole.
TEST_F(RebuilderViews, FiltersKeepTheNamesTheyMatchWhole) {
  const char* const names[] = {"abc", "xabc", "ab", "sf2", "sf2ce", "sf2ua", "pacman", "pac", "3wonders",
                               "10yard", "mslug", "mslug2", "mslug10", "xx", "xxx", "xxxx"};
  const FilterCase cases[] = {
      {"ab.*", "ab abc"},
      {"sf2|sf2ce", "sf2 sf2ce"},
      {"(sf2|sf2ce)", "sf2 sf2ce"},
      {"a|ab", "ab"},  // the whole name decides, not the first alternative that fits a part
      {"pac[a-z]+", "pacman"},
      {"[0-9].*", "10yard 3wonders"},
      {"\\d+[a-z]+", "10yard 3wonders"},
      {"mslug[0-9]?", "mslug mslug2"},
      {"mslug\\d*", "mslug mslug10 mslug2"},
      {"x{2,3}", "xx xxx"},
      {"(?:sf2)(ce|ua)", "sf2ce sf2ua"},
      {"sf2(?!ce).*", "sf2 sf2ua"},
      {".*", "10yard 3wonders ab abc mslug mslug10 mslug2 pac pacman sf2 sf2ce sf2ua xabc xx xxx xxxx"},
      {"ABC", ""},  // letter case counts
      {"zzz", ""},
  };
  std::string machines;
  for (const char* name : names) machines += std::string("<machine name=\"") + name + "\"/>";
  document.reset();
  loadDat(mameXml(machines));
  for (const auto& c : cases) {
    makeRebuilder();
    rebuilder->filter = c.filter;
    ASSERT_TRUE(rebuilder->checkFilter()) << c.filter;
    prepareWith("");
    std::set<std::string> passed;
    for (const auto& [key, folder] : rebuilder->DestinationFolders) passed.insert(key);
    std::string joined;
    for (const auto& name : passed) joined += (joined.empty() ? "" : " ") + name;
    EXPECT_EQ(joined, c.passing) << c.filter;
  }
}

// Filters that backtrack exponentially end at once; where the match limit
// stops one, the name is left out with a message. Very long names are matched
// without exhausting the stack.
TEST_F(RebuilderViews, RunawayFiltersAndLongNamesEndAtOnce) {
  const std::string g30(30, 'g');
  const std::string longName(50000, 'l');
  document.reset();
  loadDat(mameXml("<machine name=\"" + g30 + "\"/><machine name=\"" + g30 + "h\"/><machine name=\"" + longName +
                  "\"/>"));
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"(g+)+h", {g30 + "h"}},
      {"(g+)+[hx]", {g30 + "h"}},
      {".*", {g30, g30 + "h", longName}},
      {"l+", {longName}},
      {"(l|m)*", {}},  // deeper than the depth limit on the long name
      {"x.*", {}},
  };
  for (const auto& [text, expected] : cases) {
    makeRebuilder();
    rebuilder->filter = text;
    prepareWith("");
    std::vector<std::string> passed;
    for (const auto& [key, folder] : rebuilder->DestinationFolders) passed.push_back(key);
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed, expected) << text;
  }
  EXPECT_EQ(log.count("filter gave up on " + g30 + "\n"), 1u) << log.text().substr(0, 2000);
  EXPECT_EQ(log.count("filter gave up on " + longName + "\n"), 1u);
}

TEST_F(RebuilderViews, OrdinarySubfoldersStayAllowed) {
  prepareWith("a/b/#YEAR#");
  EXPECT_EQ(folderOf("neogeo"), "a/b/1990");
  EXPECT_FALSE(log.contains("leads outside the destination"));
}

TEST_F(RebuilderViews, PatternsLeadingOutsideAreSkipped) {
  for (const std::string text : {"/elsewhere", "../up", "a/../../up"}) {
    makeRebuilder();
    prepareWith(text);
    EXPECT_TRUE(rebuilder->DestinationFolders.empty()) << text;
    EXPECT_TRUE(log.contains("leads outside the destination, skipped")) << text;
  }
}

TEST_F(RebuilderViews, NamesLeadingOutsideAreSkipped) {
  document.reset();
  loadDat(mameXml(R"(<machine name="good"><manufacturer>..</manufacturer><rom name="a" size="1" crc="1"/></machine>
                    <machine name=".."><rom name="b" size="1" crc="2"/></machine>
                    <machine name="/abs"><rom name="c" size="1" crc="3"/></machine>)"));
  makeRebuilder();
  prepareWith("");
  EXPECT_EQ(rebuilder->DestinationFolders.count("good"), 1u);
  EXPECT_EQ(rebuilder->DestinationFolders.count(".."), 0u);
  EXPECT_EQ(rebuilder->DestinationFolders.count("/abs"), 0u);
  EXPECT_TRUE(log.contains((destinationDir / "").string() + ".. leads outside the destination, skipped"));

  // A placeholder value of ".." would climb out as well.
  makeRebuilder();
  prepareWith("#MANUFACTURER#");
  EXPECT_EQ(rebuilder->DestinationFolders.count("good"), 0u);
}

// A set name is checked as its container's name will be stored.
TEST_F(RebuilderViews, SetNamesAreCheckedAsStored) {
  document.reset();
  loadDat(mameXml(R"(<machine name="a/"><rom name="a" size="1" crc="1"/></machine>
                    <machine name="..\up"><rom name="b" size="1" crc="2"/></machine>
                    <machine name="b\c"><rom name="c" size="1" crc="3"/></machine>)"));
  makeRebuilder();
  prepareWith("");
  EXPECT_EQ(rebuilder->DestinationFolders.count("a/"), 0u);
  EXPECT_EQ(rebuilder->DestinationFolders.count("..\\up"), 0u);
  EXPECT_EQ(rebuilder->DestinationFolders.count("b\\c"), 1u);
  EXPECT_TRUE(log.contains((destinationDir / "" / "a/").string() + " is no valid name, skipped")) << log.text();
  EXPECT_TRUE(log.contains((destinationDir / "" / "..\\up").string() + " leads outside the destination, skipped"));
}

TEST_F(RebuilderViews, GetDestinationFolderOfAnUnknownSetIsEmpty) {
  prepareWith("");
  const auto& target = rebuilder->WantedByCrc.at(0x22222222u).front();
  EXPECT_EQ(rebuilder->getDestinationFolder(target.view).lexically_normal(), destinationDir / "");
  rebuilder->DestinationFolders.clear();
  EXPECT_TRUE(rebuilder->getDestinationFolder(target.view).empty());
  EXPECT_TRUE(rebuilder->DestinationFolders.empty());
}

}  // namespace
