// Entries addressed by index: of two entries of one name, the one meant is
// the one read (extracted, hashed, copied); the names that more than one
// entry carries are listed. Fixtures: a zip written by Python's zipfile
// (which allows a repeated name) and 7z archives whose second item 7-Zip's
// tool renamed to the first one's name.
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveFactory.h"
#include "archive/ArchiveZip.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string kFirst = "first";
const std::string kSecond = "second one";
const std::string kOther = "other!!";

struct KindCase {
  const char* name;
  const char* extension;
  const char* switches;  // 7z only
};

class EntryIndexTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    archive = dir / (std::string("dup") + GetParam().extension);
    if (std::string(GetParam().extension) == ".zip") {
      archive_test::runPython(dir.path(),
                              "import warnings, zipfile\nwarnings.simplefilter('ignore')\n"
                              "with zipfile.ZipFile('dup.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                              "    z.writestr('a.bin', b'" + kFirst + "')\n"
                              "    z.writestr('c.bin', b'" + kOther + "')\n"
                              "    z.writestr('a.bin', b'" + kSecond + "')\n");
    } else {
      writeFile(dir / "src" / "a.bin", kFirst);
      writeFile(dir / "src" / "b.bin", kSecond);
      writeFile(dir / "src" / "c.bin", kOther);
      sevenzip_test::runSevenZip(std::string("a ") + GetParam().switches + " " + shellQuote(archive.string()) +
                                     " a.bin b.bin c.bin",
                                 dir / "src");
      sevenzip_test::runSevenZip("rn " + shellQuote(archive.string()) + " b.bin a.bin", dir.path());
    }
    opened = createArchive(archive);
    ASSERT_TRUE(opened);
    for (const auto& entry : opened->getEntries()) {
      if (entry->getPath() != "a.bin") continue;
      (entry->getSize() == kFirst.size() ? first : second) = entry->getIndex();
    }
    ASSERT_NE(first, second);
  }

  TempDir dir;
  fs::path archive;
  std::shared_ptr<Archive> opened;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

TEST_P(EntryIndexTest, TwoEntriesOfOneNameAreReadByIndex) {
  EXPECT_EQ(opened->getEntries().size(), 3u);
  EXPECT_EQ(opened->getDuplicateNames(), std::vector<std::string>{"a.bin"});
  ASSERT_TRUE(opened->getEntry("a.bin"));
  EXPECT_EQ(opened->getEntry("a.bin")->getIndex(), std::min(first, second)) << "by name: the first listed";

  const auto entry = opened->getEntryAt(second);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getIndex(), second);
  EXPECT_EQ(entry->getSize(), kSecond.size());
  EXPECT_EQ(entry->getSHA1(), sha1Of(kSecond));
  EXPECT_TRUE(entry->checkData());
  EXPECT_EQ(opened->getEntryAt(first)->getSHA1(), sha1Of(kFirst));

  ASSERT_TRUE(opened->decompressEntries({{second, dir / "out" / "2"}, {first, dir / "out" / "1"}}));
  EXPECT_EQ(readFile(dir / "out" / "1"), kFirst);
  EXPECT_EQ(readFile(dir / "out" / "2"), kSecond);

  const fs::path target = dir / "set" / (std::string("t") + GetParam().extension);
  ASSERT_TRUE(opened->copyEntries({{second, "a.bin"}}, target, true));
  const auto copied = createArchive(target);
  ASSERT_TRUE(copied->getEntry("a.bin"));
  EXPECT_EQ(copied->getEntries().size(), 1u);
  EXPECT_EQ(copied->getEntry("a.bin")->getSHA1(), sha1Of(kSecond));
  EXPECT_TRUE(copied->getDuplicateNames().empty());
}

TEST_P(EntryIndexTest, AnIndexTheArchiveDoesNotHaveFailsBeforeAnythingIsWritten) {
  const std::uint64_t missing = 99;
  EXPECT_FALSE(opened->getEntryAt(missing));
  LogCapture log;
  EXPECT_FALSE(opened->decompressEntries({{first, dir / "out" / "1"}, {missing, dir / "out" / "x"}}));
  EXPECT_EQ(log.count(archive.string()), 1u) << log.text();
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_FALSE(opened->copyEntries({{missing, "x.bin"}}, dir / (std::string("t") + GetParam().extension), true));
  EXPECT_FALSE(fs::exists(dir / (std::string("t") + GetParam().extension)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EntryIndexTest,
                         ::testing::Values(KindCase{"zip", ".zip", ""}, KindCase{"solid_7z", ".7z", "-ms=on"},
                                           KindCase{"nonsolid_7z", ".7z", "-ms=off"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(DuplicateNames, NoneWhenAllDifferOrTheContainerCannotBeRead) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  TempDir dir;
  makeZip(dir / "fine.zip", {{"a.bin", "a"}, {"dir/a.bin", "b"}, {"A.BIN", "c"}});
  EXPECT_TRUE(ArchiveZip(dir / "fine.zip").getDuplicateNames().empty()) << "case and folders make names differ";
  writeFile(dir / "junk.zip", "PK\x03\x04 not a zip");
  writeFile(dir / "junk.7z", "7z junk");
  LogCapture log;
  EXPECT_TRUE(createArchive(dir / "junk.zip")->getDuplicateNames().empty());
  EXPECT_TRUE(createArchive(dir / "junk.7z")->getDuplicateNames().empty());
}

TEST(DuplicateNames, NamesThatDifferOnlyInTheirSeparatorsAreOneName) {
  TempDir dir;
  archive_test::runPython(dir.path(),
                          "import warnings, zipfile\nwarnings.simplefilter('ignore')\n"
                          "with zipfile.ZipFile('seps.zip', 'w') as z:\n"
                          "    for n in ['d/x.bin', 'y.bin', 'd\\\\x.bin', 'y.bin', 'y.bin']:\n"
                          "        i = zipfile.ZipInfo('x'); i.filename = n; z.writestr(i, n.encode())\n");
  ArchiveZip archive(dir / "seps.zip");
  EXPECT_EQ(archive.getDuplicateNames(), (std::vector<std::string>{"d/x.bin", "y.bin"}));
}

}  // namespace
