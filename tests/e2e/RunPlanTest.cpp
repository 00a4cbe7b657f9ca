// Runs whose planning once went wrong: source archives that look like one
// whole set by the names of their matched entries but are not that set, so
// copying them whole wrote a wrong or incomplete set.
#include <filesystem>
#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class RunPlanTest : public e2e::E2eTest {
 protected:
  // Adds small unwanted files beside the given number of files in the
  // source folder so that they fill whole batches of worker threads: a file
  // in a subfolder, listed after them, is analysed in a later batch.
  void fillBatches(unsigned files) {
    const unsigned batch = std::max(1u, std::thread::hardware_concurrency());
    const unsigned fillers = (files + batch - 1) / batch * batch - files;
    for (unsigned i = 0; i < fillers; ++i) writeFile(source / ("filler" + std::to_string(i)), std::string(i + 1, 'f'));
  }
  void expectSet(const testing_support::CommandResult& result, const std::string& a, const std::string& b) {
    const e2e::Listing written = e2e::listZip(destination / "g.zip");
    EXPECT_EQ(written.size(), 2u) << result.output << e2e::describe(written);
    ASSERT_TRUE(written.count("a.bin")) << result.output << e2e::describe(written);
    ASSERT_TRUE(written.count("b.bin")) << result.output << e2e::describe(written);
    EXPECT_EQ(written.at("a.bin"), infoOf(a));
    EXPECT_EQ(written.at("b.bin"), infoOf(b));
    EXPECT_NE(result.output.find("0 archives with 0 matches can be fully copied"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("2 roms, 0 chds will be rebuilt"), std::string::npos) << result.output;
  }
};

// A zip holding one rom of the set directly and the other inside a stored
// zip: copied whole, the set would get the inner zip instead of its rom.
// Both orders, so that the first match lies once in each archive.
TEST_F(RunPlanTest, ArchiveWithAStoredArchiveIsNotCopiedWhole) {
  const std::string a = patternBytes(3000, 21);
  const std::string b = patternBytes(2000, 22);
  writeDat(e2e::mameXml("<machine name=\"g\">" + romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n"));
  testing_support::TempDir staging;
  writeFile(staging / "a.bin", a);
  e2e::makeZip(staging / "inner.zip", {{"b.bin", b}});
  const std::vector<std::vector<std::pair<std::string, fs::path>>> layouts = {
      {{"a.bin", staging / "a.bin"}, {"inner.zip", staging / "inner.zip"}},
      {{"inner.zip", staging / "inner.zip"}, {"a.bin", staging / "a.bin"}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.front().first + " first");
    fs::remove_all(destination);
    fs::create_directories(destination);
    fs::remove(source / "g.zip");
    testing_support::makeZipOfFiles(source / "g.zip", layout);
    const auto result = run({"-c", "zip"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectSet(result, a, b);
  }
}

// A zip whose two entries carry the set's names but each other's contents:
// every entry matches a rom of the set, yet under the wrong name.
TEST_F(RunPlanTest, ArchiveWithSwappedNamesIsNotCopiedWhole) {
  const std::string a = patternBytes(3000, 23);
  const std::string b = patternBytes(3000, 24);
  writeDat(e2e::mameXml("<machine name=\"g\">" + romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n"));
  e2e::makeZip(source / "g.zip", {{"a.bin", b}, {"b.bin", a}});
  const auto result = run({"-c", "zip"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  expectSet(result, a, b);
}

// A rom found first as a loose file and later in an archive that is a
// whole-archive candidate but not copied (it also serves part of another
// set), while some other archive is copied whole. The loose file writes the
// rom; the archive's later matches stay duplicates: the rom is written once
// and counted once.
TEST_F(RunPlanTest, DuplicateIsNotPromotedWhileItsFirstMatchIsWritten) {
  const std::string x = patternBytes(3000, 25);
  const std::string y = patternBytes(2000, 26);
  const std::string z = patternBytes(1000, 27);
  writeDat(e2e::mameXml("<machine name=\"a\">" + romXml("x.bin", x) + "</machine>\n" +
                        "<machine name=\"b\">" + romXml("x.bin", x) + romXml("y.bin", y) + "</machine>\n" +
                        "<machine name=\"z\">" + romXml("z.bin", z) + "</machine>\n"));
  writeFile(source / "x.bin", x);
  writeFile(source / "y.bin", y);
  e2e::makeZip(source / "z.zip", {{"z.bin", z}});
  fillBatches(3);
  e2e::makeZip(source / "later" / "a.zip", {{"x.bin", x}});

  const auto result = run({"-c", "zip", "-r"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const e2e::Listing written = e2e::listDestination(destination);
  const e2e::Listing expected = {{"a.zip/x.bin", infoOf(x)},
                                 {"b.zip/x.bin", infoOf(x)},
                                 {"b.zip/y.bin", infoOf(y)},
                                 {"z.zip/z.bin", infoOf(z)}};
  EXPECT_EQ(written, expected) << result.output << e2e::describe(written);
  EXPECT_NE(result.output.find("4 unique matches found"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("1 archives with 1 matches can be fully copied"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("3 roms, 0 chds will be rebuilt"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("[error]"), std::string::npos) << result.output;
}

// The same with the first match in an archive that is copied whole into the
// rom's own container: the later duplicate is dropped with the container's
// other matches, and the rom counts once among the copied matches.
TEST_F(RunPlanTest, DuplicateOfAWholeCopyIsNotPromoted) {
  const std::string x = patternBytes(3000, 28);
  const std::string w = patternBytes(2000, 29);
  const std::string v = patternBytes(1000, 30);
  writeDat(e2e::mameXml("<machine name=\"a\">" + romXml("x.bin", x) + "</machine>\n" +
                        "<machine name=\"b\">" + romXml("x.bin", x) + romXml("w.bin", w) + "</machine>\n" +
                        "<machine name=\"c\">" + romXml("w.bin", w) + romXml("v.bin", v) + "</machine>\n"));
  e2e::makeZip(source / "a.zip", {{"x.bin", x}});
  fillBatches(1);
  // Exactly set b, and part of set c, for which no archive is whole: it is
  // written file by file.
  e2e::makeZip(source / "later" / "b.zip", {{"x.bin", x}, {"w.bin", w}});

  const auto result = run({"-c", "zip", "-r"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const e2e::Listing written = e2e::listDestination(destination);
  const e2e::Listing expected = {{"a.zip/x.bin", infoOf(x)},
                                 {"b.zip/x.bin", infoOf(x)},
                                 {"b.zip/w.bin", infoOf(w)},
                                 {"c.zip/w.bin", infoOf(w)}};
  EXPECT_EQ(written, expected) << result.output << e2e::describe(written);
  EXPECT_NE(result.output.find("4 unique matches found"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("1 archives with 1 matches can be fully copied"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("3 roms, 0 chds will be rebuilt"), std::string::npos) << result.output;
}

}  // namespace
