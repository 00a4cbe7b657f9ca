#include "base/Settings.h"

#include <gtest/gtest.h>

#include "DefaultSettingsFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const std::string& defaultFile = defaultSettingsFile;

// Loads a settings file with the given contents into a fresh store.
Settings loadFrom(const TempDir& dir, const std::string& contents) {
  writeFile(dir / "settings.xml", contents);
  Settings settings;
  settings.load(dir / "settings.xml");
  return settings;
}

// Loads and saves, as the program does, and returns the rewritten file.
std::string rewrite(const TempDir& dir, const std::string& contents) {
  Settings settings = loadFrom(dir, contents);
  EXPECT_TRUE(settings.save(dir / "settings.xml"));
  return readFile(dir / "settings.xml");
}

}  // namespace

TEST(Settings, WrittenFromNothingByteForByte) {
  TempDir dir;
  Settings settings;
  settings.load(dir / "settings.xml");  // absent
  ASSERT_TRUE(settings.save(dir / "settings.xml"));
  EXPECT_EQ(readFile(dir / "settings.xml"), defaultFile);
}

TEST(Settings, SaveReplacesALongerFile) {
  TempDir dir;
  const std::string longer = defaultFile + std::string(4096, ' ');
  EXPECT_EQ(rewrite(dir, longer), defaultFile);
}

TEST(Settings, GetReturnsNothingBeforeLoad) {
  Settings settings;
  EXPECT_EQ(settings.get("Rebuilder/TypeNames/Bios"), "");
  EXPECT_EQ(settings.get("Rebuilder/TempFolder"), "");
}

TEST(Settings, BrokenOrForeignFilesGiveTheDefaults) {
  TempDir dir;
  for (const std::string contents : {"", "not xml at all", "<Settings><Rebuilder>", "<Other><Rebuilder><TypeNames>"
                                     "<Bios>x</Bios></TypeNames></Rebuilder></Other>"}) {
    Settings settings = loadFrom(dir, contents);
    EXPECT_EQ(settings.get("Rebuilder/TypeNames/Bios"), "#bios") << contents;
    EXPECT_EQ(settings.get("Rebuilder/TypeNames/BiosSplit"), "#bios_") << contents;
    EXPECT_EQ(settings.get("Rebuilder/TempFolder"), "") << contents;
  }
}

struct ValueCase {
  std::string key;
  std::string element;  // as written in the file, under Rebuilder/
  std::string expected;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.element; }

class SettingsValues : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValues, ValidValuesPassInvalidOnesFallBack) {
  TempDir dir;
  const ValueCase& c = GetParam();
  Settings settings = loadFrom(dir, "<?xml version=\"1.0\"?><Settings><Rebuilder>" + c.element +
                                        "</Rebuilder></Settings>");
  EXPECT_EQ(settings.get(c.key), c.expected) << c.element;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsValues,
    testing::Values(
        ValueCase{"Rebuilder/TypeNames/Bios", "<TypeNames><Bios>my bios</Bios></TypeNames>", "my bios"},
        ValueCase{"Rebuilder/TypeNames/Bios", "<TypeNames><Bios></Bios></TypeNames>", ""},
        ValueCase{"Rebuilder/TypeNames/Bios", "<TypeNames><Bios/></TypeNames>", ""},
        ValueCase{"Rebuilder/TypeNames/Bios", "<TypeNames/>", "#bios"},
        ValueCase{"Rebuilder/TypeNames/Device", "<TypeNames><Device>a:b</Device></TypeNames>", "#device"},
        ValueCase{"Rebuilder/TypeNames/Device", "<TypeNames><Device>a\\b</Device></TypeNames>", "a\\b"},
        ValueCase{"Rebuilder/TypeNames/Default", "<TypeNames><Default>a/b</Default></TypeNames>", "#default"},
        // Removing the slash next to a backslash leaves an equal path.
        ValueCase{"Rebuilder/TypeNames/Default", "<TypeNames><Default>a\\/b</Default></TypeNames>", "a\\/b"},
        ValueCase{"Rebuilder/TypeNames/Mechanical", "<TypeNames><Mechanical>a*</Mechanical></TypeNames>",
                  "#mechanical"},
        ValueCase{"Rebuilder/TypeNames/BiosSplit", "<TypeNames><BiosSplit>&lt;x&gt;</BiosSplit></TypeNames>",
                  "#bios_"},
        ValueCase{"Rebuilder/TypeNames/BiosSplit", "<TypeNames><BiosSplit>a &amp; b</BiosSplit></TypeNames>",
                  "a & b"},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder>C:\\roms\\temp</TempFolder>", "C:\\roms\\temp"},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder>/var/tmp/rebuild</TempFolder>", "/var/tmp/rebuild"},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder>/tmp/*</TempFolder>", ""},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder>/tmp/a?b</TempFolder>", ""},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder>\"/tmp\"</TempFolder>", ""},
        ValueCase{"Rebuilder/TempFolder", "<TempFolder><![CDATA[/tmp/cdata]]></TempFolder>", "/tmp/cdata"}));

// Values far longer than any real one are checked like short ones.
TEST(Settings, VeryLongValuesAreChecked) {
  TempDir dir;
  const std::string name(50000, 'n');
  const std::string folder = "/" + std::string(50000, 'f');
  Settings settings = loadFrom(dir, "<Settings><Rebuilder><TypeNames><Bios>" + name + "</Bios><Device>" + name +
                                        std::string(50000, ':') + "</Device></TypeNames><TempFolder>" + folder +
                                        std::string(50000, '*') + "</TempFolder>"
                                        "</Rebuilder></Settings>");
  EXPECT_EQ(settings.get("Rebuilder/TypeNames/Bios"), name);
  EXPECT_EQ(settings.get("Rebuilder/TypeNames/Device"), "#device");
  EXPECT_EQ(settings.get("Rebuilder/TempFolder"), "");
  settings = loadFrom(dir, "<Settings><Rebuilder><TempFolder>" + folder + "</TempFolder></Rebuilder></Settings>");
  EXPECT_EQ(settings.get("Rebuilder/TempFolder"), folder);
}

TEST(Settings, EmptyValueStaysEmptyInTheRewrittenFile) {
  TempDir dir;
  std::string expected = defaultFile;
  expected.replace(expected.find("<Bios>#bios</Bios>"), 18, "<Bios></Bios>");
  EXPECT_EQ(rewrite(dir, "<Settings><Rebuilder><TypeNames><Bios/></TypeNames></Rebuilder></Settings>"), expected);
}

TEST(Settings, UnknownElementsDisappear) {
  TempDir dir;
  const std::string contents =
      "<?xml version=\"1.0\"?>\n"
      "<!-- old notes -->\n"
      "<Settings>\n"
      "  <Extra>1</Extra>\n"
      "  <Rebuilder>\n"
      "    <Other><Deep>x</Deep></Other>\n"
      "    <!-- a comment -->\n"
      "    <TempFolder>/tmp</TempFolder>\n"
      "    <TempFolderDefault>/tmp/old</TempFolderDefault>\n"
      "  </Rebuilder>\n"
      "</Settings>\n";
  std::string expected = defaultFile;
  expected.replace(expected.find("<TempFolder></TempFolder>"), 25, "<TempFolder>/tmp</TempFolder>");
  EXPECT_EQ(rewrite(dir, contents), expected);
}

TEST(Settings, TextIsEscapedWhenWritten) {
  TempDir dir;
  const std::string written =
      rewrite(dir, "<Settings><Rebuilder><TempFolder>/tmp/a&amp;b</TempFolder></Rebuilder></Settings>");
  EXPECT_NE(written.find("<TempFolder>/tmp/a&amp;b</TempFolder>"), std::string::npos) << written;
}

TEST(Settings, SetKeepsInMemoryValuesAndCreatesElements) {
  Settings settings;
  settings.load("/nonexistent/settings.xml");
  settings.set("Rebuilder/TempFolderDefault", "/tmp/base", false, "");
  EXPECT_EQ(settings.get("Rebuilder/TempFolderDefault"), "/tmp/base");
  settings.set("Rebuilder/TempFolderDefault", "/tmp/other", false, "");
  EXPECT_EQ(settings.get("Rebuilder/TempFolderDefault"), "/tmp/other");
  EXPECT_EQ(settings.get("Rebuilder/TypeNames/Bios"), "#bios");
  EXPECT_EQ(settings.get("Rebuilder/Missing"), "");
}

TEST(Settings, ListValuesGetOneElementEach) {
  TempDir dir;
  Settings settings;
  settings.set("Lists/Paths/item", "one", true, "yes");
  settings.set("Lists/Paths/item", "two", true, "");
  ASSERT_TRUE(settings.save(dir / "s.xml"));
  const std::string written = readFile(dir / "s.xml");
  EXPECT_NE(written.find("<Paths active=\"yes\">\n\t\t\t<item>one</item>\n\t\t\t<item>two</item>\n\t\t</Paths>"),
            std::string::npos)
      << written;
}

TEST(Settings, OtherTypesCheckTheirValues) {
  struct Case {
    std::uint32_t type;
    std::string value;
    bool passes;
  };
  const std::vector<Case> cases = {
      {SettingsType::Boolean, "true", true},  {SettingsType::Boolean, "false", true},
      {SettingsType::Boolean, "True", false}, {SettingsType::Boolean, "", false},
      {SettingsType::Integer, "42", true},    {SettingsType::Integer, " -7x", true},
      {SettingsType::Integer, "x7", false},   {SettingsType::Integer, "99999999999", false},
      {SettingsType::Integer, "", false},     {SettingsType::Choice, "fast", true},
      {SettingsType::Choice, "Fast", false},  {SettingsType::Choice, "", false},
      {99, "any:thing*", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir / "s.xml", "<Settings><Test><Value>" + c.value + "</Value></Test></Settings>");
    Settings settings;
    settings.registerKey("Test/Value", "fallback", c.type, {"fast", "slow"});
    settings.load(dir / "s.xml");
    EXPECT_EQ(settings.get("Test/Value"), c.passes ? c.value : "fallback") << c.type << " '" << c.value << "'";
  }
}

TEST(Settings, FirstRegistrationOfAKeyWins) {
  TempDir dir;
  Settings settings;
  settings.registerKey("Rebuilder/TypeNames/Bios", "other", SettingsType::Path);
  settings.load(dir / "absent.xml");
  EXPECT_EQ(settings.get("Rebuilder/TypeNames/Bios"), "#bios");
  ASSERT_TRUE(settings.save(dir / "s.xml"));
  EXPECT_EQ(readFile(dir / "s.xml"), defaultFile);
}

TEST(Settings, SaveToAnUnwritablePlaceFails) {
  TempDir dir;
  Settings settings;
  EXPECT_FALSE(settings.save(dir / "missing-folder" / "settings.xml"));
  EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}
