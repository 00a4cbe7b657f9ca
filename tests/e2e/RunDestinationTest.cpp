// Runs over a destination that already holds files: a complete one is left
// alone, a wrong entry or file is backed up and then replaced.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class RunDestinationTest : public e2e::E2eTest {
 protected:
  RunDestinationTest() {
    writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n" +
                          "<machine name=\"two\">" + romXml("c.bin", cc) + "</machine>\n"));
  }
  // Loose source files for both sets.
  void looseSource() {
    writeFile(source / "a.bin", a);
    writeFile(source / "b.bin", b);
    writeFile(source / "c.bin", cc);
  }

  std::string a = patternBytes(1000, 11);
  std::string b = patternBytes(2000, 12);
  std::string cc = patternBytes(3000, 13);
  std::string wrong = patternBytes(1000, 99);
};

TEST_F(RunDestinationTest, SecondRunOverCompleteDestinationRewritesNothing) {
  for (const std::string compress : {"zip", "7z", "none"}) {
    SCOPED_TRACE(compress);
    fs::remove_all(destination);
    looseSource();
    ASSERT_EQ(run({"-c", compress}).exitCode, 0);
    const Listing first = e2e::listDestination(destination);
    ASSERT_EQ(first.size(), 3u) << e2e::describe(first);
    std::map<std::string, fs::file_time_type> times;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) times[entry.path()] = entry.last_write_time();

    const auto second = run({"-c", compress, "-s", "both"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("3 files already exist; 0 files will be replaced"), std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("0 roms, 0 chds will be rebuilt"), std::string::npos) << second.output;
    EXPECT_EQ(e2e::listDestination(destination), first);
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
      EXPECT_EQ(entry.last_write_time(), times[entry.path()]) << entry.path();
    }
    EXPECT_FALSE(fs::exists(destination / "_backup_"));
  }
}

// A wrong version is backed up into "_backup_/<set>.zip" and replaced, for
// container and plain-file output alike; a third run over yet another wrong
// version keeps both old versions, the later under its SHA-1.
TEST_F(RunDestinationTest, WrongEntryIsBackedUpThenReplaced) {
  for (const std::string compress : {"zip", "none"}) {
    SCOPED_TRACE(compress);
    fs::remove_all(destination);
    looseSource();
    if (compress == "zip") {
      e2e::makeZip(destination / "one.zip", {{"a.bin", wrong}, {"b.bin", b}});
    } else {
      writeFile(destination / "one" / "a.bin", wrong);
      writeFile(destination / "one" / "b.bin", b);
    }
    const auto result = run({"-c", compress});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("1 files already exist; 1 files will be replaced"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("will be replaced"), std::string::npos);

    const std::string prefix = compress == "zip" ? "one.zip/" : "one/";
    const Listing after = e2e::listDestination(destination);
    EXPECT_EQ(after.at(prefix + "a.bin"), infoOf(a)) << e2e::describe(after);
    EXPECT_EQ(after.at(prefix + "b.bin"), infoOf(b));
    EXPECT_EQ(after.at("two" + std::string(compress == "zip" ? ".zip/" : "/") + "c.bin"), infoOf(cc));
    const Listing backup = e2e::listZip(destination / "_backup_" / "one.zip");
    ASSERT_EQ(backup.size(), 1u) << e2e::describe(backup);
    EXPECT_EQ(backup.at("a.bin"), infoOf(wrong));

    // Once more over another wrong version.
    const std::string wrong2 = patternBytes(1000, 98);
    if (compress == "zip") {
      e2e::makeZip(destination / "one.zip", {{"a.bin", wrong2}, {"b.bin", b}});
    } else {
      writeFile(destination / "one" / "a.bin", wrong2);
    }
    looseSource();
    ASSERT_EQ(run({"-c", compress}).exitCode, 0);
    const Listing backup2 = e2e::listZip(destination / "_backup_" / "one.zip");
    ASSERT_EQ(backup2.size(), 2u) << e2e::describe(backup2);
    EXPECT_EQ(backup2.at("a.bin"), infoOf(wrong));
    EXPECT_EQ(backup2.at("a.bin_" + e2e::sha1Of(wrong2)), infoOf(wrong2));
    EXPECT_EQ(e2e::listDestination(destination).at(prefix + "a.bin"), infoOf(a));
  }
}

// A wrong CHD is copied into "_backup_" and replaced by the right one.
TEST_F(RunDestinationTest, WrongChdIsBackedUpThenReplaced) {
  testing_support::TempDir scratch;
  const std::string goodSha1 = e2e::makeChd(scratch / "good.chd", patternBytes(512 * 16, 21));
  e2e::makeChd(destination / "disc" / "disc.chd", patternBytes(512 * 16, 22));
  const std::string oldImage = readFile(destination / "disc" / "disc.chd");
  fs::copy_file(scratch / "good.chd", source / "whatever.chd");
  writeDat(e2e::mameXml("<machine name=\"disc\"><disk name=\"disc\" sha1=\"" + goodSha1 + "\"/></machine>"));

  const auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readFile(destination / "disc" / "disc.chd"), readFile(scratch / "good.chd")) << result.output;
  EXPECT_EQ(readFile(destination / "_backup_" / "disc.chd"), oldImage);
}

// With SHA-1 mode "output" a present file with the right CRC-32 is compared
// by the data file's SHA-1: equal, it stays.
TEST_F(RunDestinationTest, OutputModeComparesWithTheDataFilesSha1) {
  looseSource();
  ASSERT_EQ(run({}).exitCode, 0);
  looseSource();
  const auto result = run({"-s", "output"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("3 files already exist; 0 files will be replaced"), std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(destination / "_backup_"));
}

// A container that already exists but holds none of the wanted files is
// not the target of a whole-archive copy: the set's files go into it.
TEST_F(RunDestinationTest, ExistingContainerWithoutWantedFilesIsFilledFileByFile) {
  e2e::makeZip(source / "one.zip", {{"a.bin", a}, {"b.bin", b}});
  const std::string stranger = patternBytes(77, 5);
  e2e::makeZip(destination / "one.zip", {{"readme.txt", stranger}});
  const auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const Listing after = e2e::listZip(destination / "one.zip");
  EXPECT_EQ(after.size(), 3u) << e2e::describe(after) << result.output;
  EXPECT_EQ(after.at("a.bin"), infoOf(a));
  EXPECT_EQ(after.at("b.bin"), infoOf(b));
  EXPECT_EQ(after.at("readme.txt"), infoOf(stranger));
  EXPECT_NE(result.output.find("0 archives with 0 matches can be fully copied"), std::string::npos) << result.output;
}

// A whole-archive candidate whose container already holds one wanted file
// is rebuilt file by file into that container.
TEST_F(RunDestinationTest, CandidateWhoseContainerHoldsAFileIsRebuiltFileByFile) {
  e2e::makeZip(source / "one.zip", {{"a.bin", a}, {"b.bin", b}});
  e2e::makeZip(destination / "one.zip", {{"a.bin", a}});
  const auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("1 files already exist; 0 files will be replaced"), std::string::npos)
      << result.output;
  const Listing after = e2e::listZip(destination / "one.zip");
  EXPECT_EQ(after.size(), 2u) << e2e::describe(after);
  EXPECT_EQ(after.at("b.bin"), infoOf(b));
}

}  // namespace
