// The Rebuilder's construction, run settings, pattern, folder checks and
// temporary folder names.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"
#include "archive/ArchiveFactory.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderSettings : public EngineTest {
 protected:
  void SetUp() override {
    loadDat(mameXml("<machine name=\"m\"><rom name=\"a\" size=\"1\" crc=\"1\"/></machine>"));
    makeRebuilder();
  }
  // A path inside the test's folder.
  std::string t(const std::string& relative) const { return (temp.path() / relative).string(); }
};

// The names of a zip's entries, sorted.
std::vector<std::string> entryNames(const fs::path& zip) {
  std::vector<std::string> names;
  const auto archive = createArchive(zip);
  if (!archive) return names;
  for (const auto& entry : archive->getEntries()) names.push_back(entry->getPath());
  std::sort(names.begin(), names.end());
  return names;
}

// A Rebuilder given nothing but its folders: split sets (a clone holds only
// what it does not share with its parent) written as zip archives, a file
// whose SHA-1 is not the listed one left out, and every source kept.
TEST_F(RebuilderSettings, WithNothingSetARunWritesSplitZipsAndKeepsTheSources) {
  const std::string shared = testing_support::patternBytes(100, 1);
  const std::string own = testing_support::patternBytes(200, 2);
  const std::string other = testing_support::patternBytes(300, 3);
  loadDat(mameXml("<machine name=\"p\">" + romXml("s.bin", shared) + "<rom name=\"w.bin\" size=\"300\" crc=\"" +
                  hashesOf(other).crc + "\" sha1=\"" + std::string(40, 'e') +
                  "\"/></machine><machine name=\"c\" cloneof=\"p\" romof=\"p\">" +
                  romXml("s.bin", shared, "merge=\"s.bin\"") + romXml("o.bin", own) + "</machine>"));
  makeRebuilder();
  for (const auto& [name, bytes] : {std::pair{"s.bin", shared}, {"o.bin", own}, {"w.bin", other}}) {
    testing_support::writeFile(sourceDir / name, bytes);
  }
  ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  rebuilder->rebuild();

  EXPECT_EQ(entryNames(destinationDir / "p.zip"), (std::vector<std::string>{"s.bin"}));
  EXPECT_EQ(entryNames(destinationDir / "c.zip"), (std::vector<std::string>{"o.bin"}));
  std::vector<std::string> written;
  for (const auto& item : fs::directory_iterator(destinationDir)) written.push_back(item.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"c.zip", "p.zip"}));
  for (const char* name : {"s.bin", "o.bin", "w.bin"}) EXPECT_TRUE(fs::is_regular_file(sourceDir / name)) << name;
}

TEST_F(RebuilderSettings, ConstructorMakesAndRecordsTheDefaultTempBase) {
  const fs::path base = settings->get("Rebuilder/TempFolderDefault");
  ASSERT_FALSE(base.empty());
  EXPECT_TRUE(fs::is_directory(base));
  EXPECT_EQ(base.parent_path(), fs::temp_directory_path());
  // A second Rebuilder gets a folder of its own.
  Rebuilder second(datFile, settings);
  const fs::path secondBase = settings->get("Rebuilder/TempFolderDefault");
  EXPECT_NE(base, secondBase);
  EXPECT_TRUE(fs::is_directory(secondBase));
  fs::remove_all(base);
}

struct PatternCase {
  bool collection;
  std::string argument;
  std::string expected;
};

TEST_F(RebuilderSettings, SetPatternCleansAndTrims) {
  const PatternCase cases[] = {
      {false, "", ""},
      {false, "x:y?z", "x_y_z"},
      {false, "a??b", "a_b"},
      {false, "a\\b//\\/", "a/b"},
      {false, "#YEAR#\\#MANUFACTURER#", "#YEAR#/#MANUFACTURER#"},
      {true, "", "#SOFTLIST#"},
      {true, "a/b/", "#SOFTLIST#/a/b"},
  };
  for (const auto& c : cases) {
    if (c.collection) {
      document.reset();
      loadDat("<softwarelists><softwarelist name=\"l\"/></softwarelists>");
      makeRebuilder();
    }
    rebuilder->setPattern(c.argument);
    EXPECT_EQ(rebuilder->pattern, c.expected) << "argument " << c.argument;
  }
}

TEST_F(RebuilderSettings, SourceThatIsAFileIsRefused) {
  testing_support::writeFile(temp / "file", "x");
  EXPECT_FALSE(rebuilder->setFolders((temp / "file").string(), destinationDir.string(), false));
  EXPECT_TRUE(log.contains("rebuilder source: " + (temp / "file").string() + " is not a folder"));
}

TEST_F(RebuilderSettings, MissingSourceIsRefused) {
  EXPECT_FALSE(rebuilder->setFolders((temp / "missing").string(), destinationDir.string(), false));
  EXPECT_TRUE(log.contains("rebuilder source: " + (temp / "missing").string() + " does not exist"));
}

TEST_F(RebuilderSettings, DestinationThatIsAFileIsRefused) {
  testing_support::writeFile(temp / "file", "x");
  EXPECT_FALSE(rebuilder->setFolders(sourceDir.string(), (temp / "file").string(), false));
  EXPECT_TRUE(log.contains("rebuilder destination: " + (temp / "file").string() + " is not a folder"));
}

TEST_F(RebuilderSettings, MissingDestinationIsCreatedWithParents) {
  const fs::path nested = temp / "out" / "deeper" / "dest";
  EXPECT_TRUE(rebuilder->setFolders(sourceDir.string(), nested.string() + "/", false));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(rebuilder->getDestination(), nested);
  EXPECT_EQ(rebuilder->backupFolder, nested / "_backup_");
  EXPECT_FALSE(fs::exists(nested / "_backup_"));
}

TEST_F(RebuilderSettings, RelativeFoldersBecomeAbsolute) {
  const fs::path here = fs::current_path();
  fs::current_path(temp.path());
  const bool accepted = rebuilder->setFolders("source/./", "destination", false);
  fs::current_path(here);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(rebuilder->getSource(), sourceDir);
  EXPECT_EQ(rebuilder->getDestination(), destinationDir);
}

struct NestingCase {
  std::string source;
  std::string destination;
  bool recursive;
  bool accepted;
};

TEST_F(RebuilderSettings, RecursiveRunRefusesDestinationInsideSource) {
  fs::create_directories(temp / "Roms" / "Out");
  fs::create_directories(temp / "roms");
  fs::create_directories(temp / "Roms2");
  const std::string t = temp.path().string();
  const NestingCase cases[] = {
      {t + "/roms", t + "/Roms/Out", true, false},   // letter case is ignored
      {t + "/Roms", t + "/Roms/Out", true, false},
      {t + "/Roms", t + "/Roms2", true, true},       // a longer name is no subfolder
      {t + "/Roms", t + "/Roms/Out", false, true},
      {t + "/Roms/Out", t + "/Roms", true, true},    // the source inside the destination
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rebuilder->setFolders(c.source, c.destination, c.recursive), c.accepted)
        << c.source << " -> " << c.destination << " recursive " << c.recursive;
  }
  EXPECT_EQ(log.count("can't be a subfolder of rebuilder source"), 2u);
  EXPECT_TRUE(log.contains("rebuilder destination: " + t + "/Roms/Out can't be a subfolder of rebuilder source: " +
                           t + "/roms when rebuilding recursively"));
}

struct RelationCase {
  std::string source;       // relative to the test's folder
  std::string destination;  // relative to the test's folder
  bool recursive;
  bool deleteSources;
  std::string refusal;  // a part of the message, or empty when accepted
};

void PrintTo(const RelationCase& c, std::ostream* out) {
  *out << c.source << " -> " << c.destination << (c.recursive ? " -r" : "") << (c.deleteSources ? " -d" : "");
}

// Which folder relations each mode refuses: the folders are compared as they
// are on disk, through links too.
TEST_F(RebuilderSettings, FolderRelationsRefusedByMode) {
  fs::create_directories(temp / "roms" / "inner");
  fs::create_symlink(temp / "roms", temp / "link");
  const std::string recursiveRule = "when rebuilding recursively";
  const std::string sameRule = "can't be the rebuilder source";
  const RelationCase cases[] = {
      // The same folder: renaming sets in place is allowed.
      {"roms", "roms", false, false, ""},
      {"roms", "link", false, false, ""},
      {"roms", "roms", true, false, recursiveRule},
      {"roms", "link", true, false, recursiveRule},
      {"roms", "roms", false, true, sameRule},
      {"link", "roms", false, true, sameRule},
      {"roms", "roms", true, true, recursiveRule},
      // One inside the other.
      {"roms", "roms/inner", false, false, ""},
      {"roms/inner", "roms", true, false, ""},
      {"link", "roms/inner", true, false, recursiveRule},
      {"roms", "roms/inner", false, true, "can't be a subfolder of rebuilder source: " + t("roms") + " when deleting"},
      {"roms", "link/inner", false, true, "can't be a subfolder of rebuilder source"},
      {"roms/inner", "roms", false, true, "rebuilder source: " + t("roms/inner") +
                                              " can't be a subfolder of rebuilder destination: " + t("roms")},
      {"link/inner", "roms", false, true, "can't be a subfolder of rebuilder destination"},
      // Apart.
      {"roms/inner", "other", true, true, ""},
  };
  for (const auto& c : cases) {
    rebuilder->deleteSources = c.deleteSources;
    const std::size_t errors = log.count("[error]");
    const bool accepted = rebuilder->setFolders(t(c.source), t(c.destination), c.recursive);
    EXPECT_EQ(accepted, c.refusal.empty()) << testing::PrintToString(c);
    if (!c.refusal.empty()) {
      EXPECT_TRUE(log.contains(c.refusal)) << testing::PrintToString(c) << "\n" << log.text();
    }
    EXPECT_EQ(log.count("[error]"), errors + (c.refusal.empty() ? 0 : 1)) << testing::PrintToString(c);
  }
}

TEST_F(RebuilderSettings, TempFolderUsesTheConfiguredBase) {
  EXPECT_EQ(Rebuilder::makeTempFolder("game", settings), tempBase / "_rebuilder_" / "game");
  EXPECT_FALSE(fs::exists(tempBase / "_rebuilder_"));  // names only
}

TEST_F(RebuilderSettings, TempFolderFallsBackToTheDefaultBase) {
  settings->set("Rebuilder/TempFolder", (temp / "missing").string(), false, "");
  const fs::path base = settings->get("Rebuilder/TempFolderDefault");
  EXPECT_EQ(Rebuilder::makeTempFolder("game", settings), base / "_rebuilder_" / "game");
  settings->set("Rebuilder/TempFolder", "", false, "");
  EXPECT_EQ(Rebuilder::makeTempFolder("game", settings), base / "_rebuilder_" / "game");
}

TEST_F(RebuilderSettings, TakenTempFolderGetsDigitsAppended) {
  fs::create_directories(tempBase / "_rebuilder_" / "game");
  const fs::path folder = Rebuilder::makeTempFolder("game", settings);
  EXPECT_EQ(folder.parent_path(), tempBase / "_rebuilder_");
  const std::string name = folder.filename().string();
  ASSERT_GT(name.size(), 4u);
  EXPECT_EQ(name.substr(0, 4), "game");
  EXPECT_EQ(name.substr(4).find_first_not_of("0123456789"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RebuilderSettings, InvalidFilterIsReported) {
  rebuilder->filter = "ab(";
  EXPECT_FALSE(rebuilder->checkFilter());
  EXPECT_TRUE(log.contains("[error] invalid filter expression: ab( (missing closing parenthesis at offset 3)"))
      << log.text();
  ASSERT_TRUE(rebuilder->setFolders(sourceDir.string(), destinationDir.string(), false));
  rebuilder->buildPlaceholders();
  EXPECT_FALSE(rebuilder->prepareViews());
  EXPECT_TRUE(rebuilder->WantedByCrc.empty());
  rebuilder->filter = "ab.*";
  EXPECT_TRUE(rebuilder->checkFilter());
  rebuilder->filter = "";
  EXPECT_TRUE(rebuilder->checkFilter());
}

}  // namespace
