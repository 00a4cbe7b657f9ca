// Runs with the options that change what is written or kept: delete mode,
// links, the filter, the pattern, software lists, and the whole-archive
// choices between several source archives.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class RunOptionsTest : public e2e::E2eTest {
 protected:
  RunOptionsTest() {
    writeDat(e2e::mameXml("<machine name=\"one\"><year>1990</year><manufacturer>Ace: Co</manufacturer>" +
                          romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n" +
                          "<machine name=\"two\"><manufacturer>Bee</manufacturer>" + romXml("c.bin", cc) +
                          "</machine>\n"));
  }

  std::string a = patternBytes(1000, 31);
  std::string b = patternBytes(2000, 32);
  std::string cc = patternBytes(3000, 33);
};

TEST_F(RunOptionsTest, DeleteModeRemovesUsedSourcesAndEmptiedFolders) {
  writeFile(source / "sub" / "deeper" / "a.bin", a);
  e2e::makeZip(source / "mixed.zip", {{"b.bin", b}, {"keep.txt", "not wanted"}});
  e2e::makeZip(source / "two.zip", {{"c.bin", cc}});  // copied whole, so moved
  writeFile(source / "other" / "unused.bin", "nobody wants this");
  fs::create_directories(source / "empty");

  const auto result = run({"-d", "-r"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Listing after = e2e::listDestination(destination);
  EXPECT_EQ(after.at("one.zip/a.bin"), infoOf(a)) << e2e::describe(after);
  EXPECT_EQ(after.at("one.zip/b.bin"), infoOf(b));
  EXPECT_EQ(after.at("two.zip/c.bin"), infoOf(cc));

  EXPECT_FALSE(fs::exists(source / "sub")) << result.output;
  EXPECT_FALSE(fs::exists(source / "two.zip"));
  EXPECT_FALSE(fs::exists(source / "empty"));
  EXPECT_EQ(readFile(source / "other" / "unused.bin"), "nobody wants this");
  const Listing mixed = e2e::listZip(source / "mixed.zip");
  EXPECT_EQ(mixed.size(), 1u) << e2e::describe(mixed);
  EXPECT_TRUE(mixed.count("keep.txt"));
}

// Without -d nothing in the source changes.
TEST_F(RunOptionsTest, WithoutDeleteTheSourceStays) {
  writeFile(source / "a.bin", a);
  e2e::makeZip(source / "two.zip", {{"c.bin", cc}});
  const Listing before = e2e::listDestination(source);
  ASSERT_EQ(run({}).exitCode, 0);
  EXPECT_EQ(e2e::listDestination(source), before);
}

// A loose file wanted by three sets, of which the middle one already holds
// it: the present set splits its records in two groups, and the file may be
// moved only by the very last placement.
TEST_F(RunOptionsTest, DeleteModeMovesALooseFileOnlyForItsLastDestination) {
  writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + "</machine>\n<machine name=\"three\">" +
                        romXml("a.bin", a) + "</machine>\n<machine name=\"two\">" + romXml("a.bin", a) +
                        "</machine>\n"));
  writeFile(source / "a.bin", a);
  writeFile(destination / "three" / "a.bin", a);
  const auto result = run({"-d", "-c", "none"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* set : {"one", "two", "three"}) {
    EXPECT_EQ(readFile(destination / set / "a.bin"), a) << set << "\n" << result.output;
  }
  EXPECT_FALSE(fs::exists(source / "a.bin"));
}

TEST_F(RunOptionsTest, HardAndSymbolicLinks) {
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  ASSERT_EQ(run({"-c", "none", "-u", "hard"}).exitCode, 0);
  struct stat sourceStat {};
  struct stat linkStat {};
  ASSERT_EQ(stat((source / "a.bin").c_str(), &sourceStat), 0);
  ASSERT_EQ(stat((destination / "one" / "a.bin").c_str(), &linkStat), 0);
  EXPECT_EQ(sourceStat.st_ino, linkStat.st_ino);

  fs::remove_all(destination);
  const auto result = run({"-c", "none", "-u", "sym", "-d"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ASSERT_TRUE(fs::is_symlink(destination / "one" / "a.bin")) << result.output;
  EXPECT_EQ(fs::canonical(destination / "one" / "a.bin"), fs::canonical(source / "a.bin"));
  // A linked source is never removed, also in delete mode.
  EXPECT_EQ(readFile(source / "a.bin"), a);
  EXPECT_EQ(readFile(destination / "one" / "b.bin"), b);
}

// A file unpacked from an archive would vanish with the temporary folders:
// it is copied, not linked.
TEST_F(RunOptionsTest, SymbolicLinkModeCopiesFilesFromTemporaryFolders) {
  testing_support::TempDir staging;
  e2e::makeZip(staging / "inner.zip", {{"c.bin", cc}});
  e2e::makeZip(source / "outer.zip", {{"inner.zip", readFile(staging / "inner.zip")}});
  const auto result = run({"-c", "none", "-u", "sym"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readFile(destination / "two" / "c.bin"), cc) << result.output;
}

TEST_F(RunOptionsTest, FilterAndPatternWithPlaceholders) {
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  writeFile(source / "c.bin", cc);
  const auto result = run({"-f", "o.e", "-p", "#YEAR#/#MANUFACTURER#\\#FIRSTCHAR#"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Listing after = e2e::listDestination(destination);
  Listing expected{{"1990/Ace_ Co/o/one.zip/a.bin", infoOf(a)}, {"1990/Ace_ Co/o/one.zip/b.bin", infoOf(b)}};
  EXPECT_EQ(after, expected) << e2e::describe(after) << result.output;
}

TEST_F(RunOptionsTest, InvalidFilterEndsWithExitCodeTwoAndWritesNothing) {
  writeFile(source / "a.bin", a);
  const auto result = run({"-f", "(unclosed"});
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_TRUE(e2e::listDestination(destination).empty());
}

TEST_F(RunOptionsTest, RefusedFoldersEndWithExitCodeThree) {
  source = temp / "missing";
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_NE(result.output.find("does not exist"), std::string::npos) << result.output;
}

TEST_F(RunOptionsTest, TwoEqualSourceArchivesOneCopiedTheOtherRemoved) {
  e2e::makeZip(source / "one.zip", {{"a.bin", a}, {"b.bin", b}});
  e2e::makeZip(source / "copy-of-one.zip", {{"a.bin", a}, {"b.bin", b}});
  const auto result = run({"-d"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("1 archives with 2 matches can be fully copied"), std::string::npos) << result.output;
  const Listing after = e2e::listDestination(destination);
  EXPECT_EQ(after.at("one.zip/a.bin"), infoOf(a)) << e2e::describe(after);
  EXPECT_EQ(after.at("one.zip/b.bin"), infoOf(b));
  EXPECT_FALSE(fs::exists(source / "one.zip"));
  EXPECT_FALSE(fs::exists(source / "copy-of-one.zip"));
  EXPECT_EQ(e2e::countOf(result.output, "removed"), 1u) << result.output;
}

// An archive that is exactly one set but also serves part of another set
// is not copied whole: both sets are written file by file.
TEST_F(RunOptionsTest, ArchiveServingAnotherSetInPartIsRebuiltFileByFile) {
  writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n" +
                        "<machine name=\"three\">" + romXml("a.bin", a) + romXml("x.bin", cc) + "</machine>\n"));
  e2e::makeZip(source / "one.zip", {{"a.bin", a}, {"b.bin", b}});
  const auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("0 archives with 0 matches can be fully copied"), std::string::npos) << result.output;
  const Listing after = e2e::listDestination(destination);
  Listing expected{{"one.zip/a.bin", infoOf(a)}, {"one.zip/b.bin", infoOf(b)}, {"three.zip/a.bin", infoOf(a)}};
  EXPECT_EQ(after, expected) << e2e::describe(after);
}

TEST_F(RunOptionsTest, SoftwareListAndCollection) {
  const std::string list =
      "<software name=\"game1\"><description>G</description><part name=\"cart\" interface=\"x\">"
      "<dataarea name=\"rom\" size=\"1000\">" +
      romXml("g1.bin", a) + "</dataarea></part></software>";
  writeDat("<?xml version=\"1.0\"?>\n<softwarelist name=\"cons\" description=\"Console\">" + list +
           "</softwarelist>\n");
  writeFile(source / "g1.bin", a);
  auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(e2e::listDestination(destination), (Listing{{"game1.zip/g1.bin", infoOf(a)}})) << result.output;

  fs::remove_all(destination);
  writeDat("<?xml version=\"1.0\"?>\n<softwarelists><softwarelist name=\"cons\" description=\"Console\">" + list +
           "</softwarelist><softwarelist name=\"hand\" description=\"Handheld\"><software name=\"game2\">"
           "<part name=\"cart\" interface=\"y\"><dataarea name=\"rom\" size=\"2000\">" +
           romXml("g2.bin", b) + "</dataarea></part></software></softwarelist></softwarelists>\n");
  writeFile(source / "g2.bin", b);
  result = run({"-p", "lists"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Listing after = e2e::listDestination(destination);
  EXPECT_EQ(after, (Listing{{"cons/lists/game1.zip/g1.bin", infoOf(a)}, {"hand/lists/game2.zip/g2.bin", infoOf(b)}}))
      << e2e::describe(after) << result.output;
}

}  // namespace
