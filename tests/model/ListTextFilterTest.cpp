// A MAME list read without the elements the model never reads: the filter
// on hostile texts, and the model of real lists, whole and filtered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ModelTestSupport.h"
#include "TestSupport.h"
#include "model/DatFileStandard.h"
#include "model/ListTextFilter.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

using list_text_filter::Outcome;
using Lines = std::vector<std::string>;

struct FilterCase {
  const char* name;
  std::string text;
  Outcome outcome;
  std::string filtered;  // for Filtered; otherwise unused
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

const std::string kDoctype =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE mame [\n"
    "<!ELEMENT mame (machine+)>\n"
    "\t<!ATTLIST mame build CDATA #IMPLIED>\n"
    "<!ENTITY close \"]>\">\n"
    "<!ENTITY other '\"<machine>'>\n"
    "<!-- ]> <machine name=\"no\"> -->\n"
    "<?note ]> ?>\n"
    "%entities;\n"
    "]>\n";

std::string machine(const std::string& body) { return "<mame build=\"1\">\n<machine name=\"a\">" + body + "</machine>\n</mame>\n"; }

// clang-format off
const FilterCase kFilterCases[] = {
    {"DropsUnreadChildren",
     machine("<description>D</description><chip type=\"cpu\" tag=\"maincpu\"/><rom name=\"r\" size=\"1\" crc=\"00000000\"/>"
             "<dipswitch name=\"s\"><diplocation name=\"SW\" number=\"1\"/><dipvalue name=\"v\" value=\"0\"/></dipswitch>"),
     Outcome::Filtered,
     machine("<description>D</description><rom name=\"r\" size=\"1\" crc=\"00000000\"/>")},
    {"KeepsEveryReadName",
     machine("<description>a &amp; b</description><year>1980</year><manufacturer>M</manufacturer><rom name=\"r\"/>"
             "<disk name=\"d\"/><sample name=\"s\"/><device_ref name=\"z80\"/>"),
     Outcome::Filtered,
     machine("<description>a &amp; b</description><year>1980</year><manufacturer>M</manufacturer><rom name=\"r\"/>"
             "<disk name=\"d\"/><sample name=\"s\"/><device_ref name=\"z80\"/>")},
    {"DoctypeWithInternalSubset",
     kDoctype + machine("<chip name=\"c\"/><rom name=\"r\"/>"),
     Outcome::Filtered,
     kDoctype + machine("<rom name=\"r\"/>")},
    {"CommentsWithTagsInside",
     "<!-- <softwarelist> --><mame><machine name=\"a\"><!-- <port> --><port tag=\"p\"><!-- </port><rom/> --></port>"
     "<rom name=\"r\"/></machine></mame>",
     Outcome::Filtered,
     "<!-- <softwarelist> --><mame><machine name=\"a\"><!-- <port> --><rom name=\"r\"/></machine></mame>"},
    {"CdataWithTagsInside",
     machine("<port tag=\"p\"><![CDATA[</port><rom name=\"x\"/>]]></port><description><![CDATA[<b>]]></description>"),
     Outcome::Filtered,
     machine("<description><![CDATA[<b>]]></description>")},
    {"AttributesWithAngleAndOtherQuotes",
     machine("<chip name='a>\"b</chip>' tag=\"c'>d\"/><rom name=\"x'>y\" crc='1\">2'/><port\n\ttag = 'p' />"),
     Outcome::Filtered,
     machine("<rom name=\"x'>y\" crc='1\">2'/>")},
    {"NestedDroppedElements",
     machine("<slot name=\"s\"><slotoption name=\"o\"><slot name=\"t\"><slotoption name=\"u\"/></slot></slotoption></slot>"
             "<rom name=\"r\"/>"),
     Outcome::Filtered,
     machine("<rom name=\"r\"/>")},
    {"KeptNameInsideDroppedElement",
     machine("<configuration name=\"c\"><rom name=\"inner\"/><description>no</description></configuration>"
             "<rom name=\"outer\"/>"),
     Outcome::Filtered,
     machine("<rom name=\"outer\"/>")},
    {"TextAndInstructionsInsideDropped",
     machine("<port tag=\"p\">text &amp; > more <?pi </port> ?> end</port>text of the machine<rom></rom>"),
     Outcome::Filtered,
     machine("text of the machine<rom></rom>")},
    {"OnlyChildrenOfMachinesOfTheRoot",
     "<mame><chip/><group><machine name=\"deep\"><chip/></machine></group><machine name=\"a\"><chip/></machine>"
     "</mame><!-- after --><machine name=\"b\"><chip/></machine>",
     Outcome::Filtered,
     "<mame><chip/><group><machine name=\"deep\"><chip/></machine></group><machine name=\"a\"></machine>"
     "</mame><!-- after --><machine name=\"b\"><chip/></machine>"},
    {"EmptyAndSelfClosingMachines",
     "<mame><machine name=\"a\"/><machine name=\"b\"></machine><machine name=\"c\"><chip/></machine></mame>",
     Outcome::Filtered,
     "<mame><machine name=\"a\"/><machine name=\"b\"></machine><machine name=\"c\"></machine></mame>"},
    {"SoftwareList", "<?xml version=\"1.0\"?><softwarelist><machine><chip/></machine></softwarelist>",
     Outcome::NotMameList, ""},
    {"RootWithLongerName", "<mamex><machine><chip/></machine></mamex>", Outcome::NotMameList, ""},
    {"NoElement", "<!-- nothing -->", Outcome::NotMameList, ""},
    {"UnterminatedComment", machine("<port><!-- </port>"), Outcome::Unsure, ""},
    {"CommentOpenerIsNoCloser", machine("<port><!--></port>"), Outcome::Unsure, ""},
    {"UnterminatedCdata", machine("<port><![CDATA[ </port>"), Outcome::Unsure, ""},
    {"UnterminatedQuote", machine("<chip name=\"a/></machine></mame>"), Outcome::Unsure, ""},
    {"UnterminatedTag", "<mame><machine name=\"a\"><chip name=\"x\"", Outcome::Unsure, ""},
    {"UnterminatedDoctype", "<!DOCTYPE mame [ <!ELEMENT mame ANY> <mame/>", Outcome::Unsure, ""},
    {"AngleAloneInInternalSubset", "<!DOCTYPE mame [ > ]><mame/>", Outcome::Unsure, ""},
    {"EndTagMismatchInDropped", machine("<port><field></port></field>"), Outcome::Unsure, ""},
    {"EndTagMismatchInKept", machine("<rom></description>"), Outcome::Unsure, ""},
    {"EndTagWithNothingOpen", "<mame></mame></mame>", Outcome::Filtered, "<mame></mame></mame>"},
    {"UnclosedRoot", "<mame><machine name=\"a\"><chip/></machine>", Outcome::Unsure, ""},
    {"AttributeWithoutSpace", machine("<chip a=\"1\"b=\"2\"/>"), Outcome::Unsure, ""},
    {"AttributeWithoutQuotes", machine("<chip a=1/>"), Outcome::Unsure, ""},
    {"AttributeWithoutValue", machine("<chip a/>"), Outcome::Unsure, ""},
    {"BadNameStart", machine("<chip><1a/></chip>"), Outcome::Unsure, ""},
    {"UnknownDeclaration", machine("<chip><!ELEMENT x></chip>"), Outcome::Unsure, ""},
    {"DoctypeInsideElement", machine("<chip><!DOCTYPE x></chip>"), Outcome::Unsure, ""},
    {"ZeroByte", machine(std::string("<chip>\0</chip>", 14)), Outcome::Unsure, ""},
};
// clang-format on

class ListTextFilterCases : public testing::TestWithParam<FilterCase> {};

TEST_P(ListTextFilterCases, DropsWhatTheModelNeverReadsOrGivesUp) {
  const FilterCase& c = GetParam();
  std::string text = c.text;
  std::size_t length = text.size();
  ASSERT_EQ(list_text_filter::filterInPlace(text.data(), length), c.outcome);
  if (c.outcome == Outcome::Filtered) {
    EXPECT_EQ(text.substr(0, length), c.filtered);
  } else if (c.outcome == Outcome::NotMameList) {
    EXPECT_EQ(text, c.text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ListTextFilterCases, testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase>& test) { return test.param.name; });

// Every text, hostile or not, loads from a file with the result load_file
// gives, failures with the same status and offset.
TEST(ListTextFilter, LoadsEveryTextAsLoadFileDoes) {
  std::vector<std::string> texts;
  for (const FilterCase& c : kFilterCases) texts.push_back(c.text);
  // The filter passes these, pugixml's parse of the kept text fails.
  texts.push_back("<mame><machine name=\"a\"><chip/></machine></mame></other>");
  texts.push_back(machine("<chip/><rom name=\"a\"><</rom>"));
  testing_support::TempDir dir;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto path = dir / "list.xml";
    testing_support::writeFile(path, text);
    pugi::xml_document whole;
    const pugi::xml_parse_result expected = whole.load_file(path.c_str());
    pugi::xml_document document;
    const pugi::xml_parse_result result = list_text_filter::loadDataFile(document, path.string());
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.offset, expected.offset);
    EXPECT_STREQ(document.document_element().name(), whole.document_element().name());
  }
  pugi::xml_document missing;
  EXPECT_EQ(list_text_filter::loadDataFile(missing, (dir / "none.xml").string()).status,
            pugi::status_file_not_found);
}

// Everything the model answers of one machine, and of its views in the
// three modes.
void describeItems(const Machine& machine, Lines& lines) {
  for (const auto& rom : machine.getRoms()) {
    std::string crcValue;
    try {
      crcValue = std::to_string(rom->getCRCValue());
    } catch (const std::exception&) {
      crcValue = "bad";
    }
    lines.push_back("  rom " + rom->getName() + " " + rom->getSize() + " " + std::to_string(rom->getSizeValue()) + " " +
                    rom->getCRC() + " " + crcValue + " " + rom->getSHA1() + " " + rom->getMerge() + " " +
                    rom->getStatus() + " " + std::to_string(rom->isNoDump()) + std::to_string(rom->isBadDump()) +
                    std::to_string(rom->isGoodDump()));
  }
  for (const auto& disk : machine.getDisks()) {
    lines.push_back("  disk " + disk->getName() + " " + disk->getSHA1() + " " + disk->getMerge() + " " +
                    disk->getStatus() + " " + std::to_string(disk->isNoDump()) + std::to_string(disk->isBadDump()) +
                    std::to_string(disk->isGoodDump()));
  }
  for (const auto& sample : machine.getSamples()) lines.push_back("  sample " + sample->getName());
}

std::string nameOf(const std::shared_ptr<Machine>& machine) { return machine ? machine->getName() : "-"; }

void describeMachine(const Machine& machine, Lines& lines) {
  lines.push_back(machine.getKeyPrefix() + "|" + machine.getName() + "|" + machine.getListName() + "|" +
                  machine.getDescription() + "|" + machine.getYear() + "|" + machine.getManufacturer() + "|" +
                  machine.getSourceFile() + "|" + machine.getSampleOf() + "|" + machine.getCloneOf() + "|" +
                  machine.getRomOf());
  const bool flags[] = {machine.isBios(),          machine.isDevice(),   machine.isMechanical(),
                        machine.hasClones(),       machine.hasSampleUsers(), machine.isClone(),
                        machine.hasSampleParent(), machine.hasBios(),     machine.hasDevices(),
                        machine.hasDeviceRefs()};
  std::string flagText;
  for (const bool flag : flags) flagText += flag ? '1' : '0';
  lines.push_back("  flags " + flagText + " bios " + nameOf(machine.getBios()) + " parent " +
                  nameOf(machine.getCloneOfParent()) + " sample parent " + nameOf(machine.getSampleOfParent()));
  describeItems(machine, lines);
  const auto related = [&](const char* what, const std::vector<std::shared_ptr<Machine>>& machines) {
    std::string text = std::string("  ") + what;
    for (const auto& other : machines) text += " " + nameOf(other);
    lines.push_back(text);
  };
  related("clones", machine.getClones());
  related("sample users", machine.getSampleUsers());
  related("devices", machine.getDevices());
  related("required", machine.getRequiredMachines());
  std::string refs = "  device refs";
  for (const auto& name : machine.getDeviceRefs()) refs += " " + name;
  lines.push_back(refs);
}

// What a data file's model answers: the header, the warnings of the load,
// and every machine in name order, alone and in every view.
Lines describe(const pugi::xml_document& document) {
  Lines lines;
  DatFileStandard datFile(const_cast<pugi::xml_document&>(document));
  {
    testing_support::LogCapture capture;
    datFile.load();
    lines = capture.lines();
  }
  const HeaderMap headerMap = datFile.getHeader();
  std::vector<std::pair<std::string, std::string>> header(headerMap.begin(), headerMap.end());
  std::sort(header.begin(), header.end());
  for (const auto& [key, value] : header) lines.push_back("header " + key + "=" + value);
  std::vector<std::string> keys;
  for (const auto& entry : datFile.getMachines()) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    const std::shared_ptr<Machine>& machine = datFile.getMachines().at(key);
    lines.push_back("key " + key);
    describeMachine(*machine, lines);
    for (const bool subfolders : {false, true}) {
      lines.push_back("split");
      describeMachine(ViewSplit(machine), lines);
      lines.push_back("merged " + std::to_string(subfolders));
      describeMachine(ViewMerged(machine, subfolders), lines);
      lines.push_back("standalone " + std::to_string(subfolders));
      describeMachine(ViewStandAlone(machine, subfolders), lines);
    }
  }
  return lines;
}

// The elements under the machines of the root, by name.
std::vector<std::string> machineChildNames(const pugi::xml_document& document) {
  std::vector<std::string> names;
  for (const pugi::xml_node machine : document.document_element().children("machine")) {
    for (const pugi::xml_node child : machine.children()) names.emplace_back(child.name());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Every -listxml excerpt of the test data.
std::vector<std::string> realLists() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::dataDir() / "listxml")) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class ListTextFilterRealLists : public testing::TestWithParam<std::string> {};

TEST_P(ListTextFilterRealLists, ModelAnswersAsFromTheWholeDocument) {
  const auto path = testing_support::dataDir() / "listxml" / GetParam();
  pugi::xml_document whole;
  ASSERT_TRUE(whole.load_file(path.c_str()));
  pugi::xml_document filtered;
  bool wasFiltered = false;
  ASSERT_TRUE(list_text_filter::loadDataFile(filtered, path.string(), &wasFiltered));
  ASSERT_TRUE(wasFiltered);

  // The filter did drop something, and only what the model never reads.
  const auto kept = machineChildNames(filtered);
  EXPECT_LT(kept.size(), machineChildNames(whole).size());
  for (const std::string& name : kept) EXPECT_TRUE(list_text_filter::isKeptMachineChild(name)) << name;

  const Lines expected = describe(whole);
  const Lines actual = describe(filtered);
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Excerpts, ListTextFilterRealLists, testing::ValuesIn(realLists()),
                         [](const testing::TestParamInfo<std::string>& test) {
                           std::string name = test.param.substr(0, test.param.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
