// Runs over collections that once made the program lose or misplace files:
// damaged sources in delete mode and the other cases below.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class RunReviewTest : public e2e::E2eTest {
 protected:
  // A stored zip of the files (Info-ZIP's zip -0), so that its data can be
  // damaged byte by byte.
  void makeStoredZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files) {
    testing_support::TempDir staging;
    std::string names;
    for (const auto& [name, contents] : files) {
      writeFile(staging / name, contents);
      names += " " + testing_support::shellQuote(name);
    }
    const auto result = testing_support::runCommand("zip -q -0 " + testing_support::shellQuote(zip.string()) + names,
                                                    staging.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  // Flips one byte inside the first copy of data's opening bytes in file.
  static void damage(const fs::path& file, const std::string& data) {
    std::string bytes = readFile(file);
    const auto at = bytes.find(data.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 0xff);
    writeFile(file, bytes);
  }
};

// Two entries of one archive hold the same rom; the first one's data is
// damaged (its listed CRC-32 is right). The second entry is the only good
// copy: it is what fills the set, and delete mode never loses it.
TEST_F(RunReviewTest, DeleteModeKeepsDuplicateWhenFirstMatchFailsToWrite) {
  const std::string rom = patternBytes(4096, 11);
  writeDat(e2e::mameXml("<machine name=\"s1\">" + romXml("a.bin", rom) + "</machine>\n"));

  for (const std::string format : {"7z", "none"}) {
    SCOPED_TRACE(format);
    fs::remove_all(destination);
    makeStoredZip(source / "src.zip", {{"a.bin", rom}, {"copy.bin", rom}});
    damage(source / "src.zip", rom);
    const auto result = run({"-s", "none", "-c", format, "-d"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const e2e::Listing written = e2e::listDestination(destination);
    const std::string name = format == "none" ? "s1/a.bin" : "s1.7z/a.bin";
    ASSERT_TRUE(written.count(name)) << result.output << e2e::describe(written);
    EXPECT_EQ(written.at(name), infoOf(rom));
    if (fs::exists(source / "src.zip")) {
      EXPECT_FALSE(e2e::listZip(source / "src.zip").count("copy.bin")) << "a written source goes in delete mode";
    }
    fs::remove(source / "src.zip");
  }
}

// Both copies good: the duplicate's source goes once the rom is written,
// whichever of the two sources the run met first.
TEST_F(RunReviewTest, DeleteModeRemovesDuplicateSourcesOnceWritten) {
  const std::string a = patternBytes(4096, 12);
  const std::string c = patternBytes(1000, 13);
  writeDat(e2e::mameXml("<machine name=\"s1\">" + romXml("a.bin", a) + romXml("c.bin", c) + "</machine>\n"));
  e2e::makeZip(source / "b.zip", {{"a.bin", a}});
  e2e::makeZip(source / "z.zip", {{"c.bin", c}, {"a.bin", a}, {"extra.txt", "x"}});
  writeFile(source / "a.bin", a);

  const auto result = run({"-c", "7z", "-d"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const e2e::Listing written = e2e::listDestination(destination);
  EXPECT_EQ(written.at("s1.7z/a.bin"), infoOf(a)) << e2e::describe(written);
  EXPECT_EQ(written.at("s1.7z/c.bin"), infoOf(c)) << e2e::describe(written);
  const e2e::Listing left = e2e::listDestination(source);
  EXPECT_EQ(left.size(), 1u) << result.output << e2e::describe(left);
  EXPECT_TRUE(left.count("z.zip/extra.txt")) << e2e::describe(left);
}

}  // namespace

namespace {

// One set wants two different files under one name. Only the first is
// written; the other must neither replace it (it has no backup) nor lose its
// source, and a second run leaves the set as it is.
TEST_F(RunReviewTest, OneNameWantedTwiceKeepsTheSecondSource) {
  const std::string first = patternBytes(300, 21);
  const std::string second = patternBytes(301, 22);
  writeDat(e2e::mameXml("<machine name=\"s1\">" + romXml("dup.bin", first) + romXml("dup.bin", second) +
                        "</machine>\n"));
  for (const std::string format : {"none", "zip", "7z"}) {
    SCOPED_TRACE(format);
    fs::remove_all(destination);
    fs::create_directories(destination);
    fs::remove_all(source);
    writeFile(source / "one.bin", first);
    writeFile(source / "two.bin", second);

    const auto result = run({"-c", format, "-d"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("s1 has two different roms named dup.bin, the second is skipped"), std::string::npos)
        << result.output;
    // Whatever the destination holds under the name, the other file is still
    // in the source.
    const e2e::Listing written = e2e::listDestination(destination);
    const std::string key = format == "none" ? "s1/dup.bin" : "s1." + format + "/dup.bin";
    ASSERT_EQ(written.size(), 1u) << result.output << e2e::describe(written);
    ASSERT_TRUE(written.count(key)) << e2e::describe(written);
    const e2e::Listing left = e2e::listFiles(source);
    ASSERT_EQ(left.size(), 1u) << result.output << e2e::describe(left);
    EXPECT_EQ(written.at(key), infoOf(first)) << e2e::describe(written);
    EXPECT_EQ(left.begin()->second, infoOf(second)) << e2e::describe(left);

    const auto again = run({"-c", format, "-d"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("0 roms, 0 chds will be rebuilt"), std::string::npos) << again.output;
    EXPECT_EQ(e2e::listDestination(destination), written);
    EXPECT_EQ(e2e::listFiles(source), left);
  }
}

}  // namespace

namespace {

// One loose file serves three roms of one set (equal contents under three
// names): every name must be in the container.
TEST_F(RunReviewTest, OneFilePackedUnderSeveralNames) {
  const std::string rom = patternBytes(3000, 31);
  writeDat(e2e::mameXml("<machine name=\"p\">" + romXml("a.bin", rom) + romXml("b.bin", rom) + romXml("c.bin", rom) +
                        "</machine>\n"));
  writeFile(source / "x.bin", rom);
  for (const std::string format : {"7z", "zip"}) {
    SCOPED_TRACE(format);
    const auto result = run({"-c", format});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const e2e::Listing written = e2e::listDestination(destination);
    const std::string container = "p." + format + "/";
    EXPECT_EQ(written, (e2e::Listing{{container + "a.bin", infoOf(rom)},
                                     {container + "b.bin", infoOf(rom)},
                                     {container + "c.bin", infoOf(rom)}}))
        << result.output << e2e::describe(written);
    fs::remove_all(destination);
    fs::create_directories(destination);
  }
}

}  // namespace

namespace {

// Folders whose names differ only in letter case are different folders here:
// a set's folder is made even when one of another case exists.
TEST_F(RunReviewTest, FoldersThatDifferOnlyInCase) {
  const std::string a = patternBytes(1000, 41);
  const std::string b = patternBytes(1001, 42);
  writeDat(e2e::mameXml("<machine name=\"s1\"><manufacturer>Demo</manufacturer>" + romXml("a.bin", a) +
                        "</machine>\n<machine name=\"s2\"><manufacturer>DEMO</manufacturer>" + romXml("b.bin", b) +
                        "</machine>\n"));
  // Extra entries keep the archives from being copied whole.
  e2e::makeZip(source / "one.zip", {{"a.bin", a}, {"other", "x"}});
  e2e::makeZip(source / "two.zip", {{"b.bin", b}, {"other", "y"}});

  const auto zipped = run({"-c", "zip", "-p", "#MANUFACTURER#"});
  ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
  EXPECT_EQ(e2e::listDestination(destination),
            (e2e::Listing{{"Demo/s1.zip/a.bin", infoOf(a)}, {"DEMO/s2.zip/b.bin", infoOf(b)}}))
      << zipped.output;

  fs::remove_all(destination);
  writeFile(destination / "S1" / "A.BIN", a);
  const auto plain = run({"-c", "none"});
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  EXPECT_EQ(e2e::listDestination(destination),
            (e2e::Listing{{"S1/A.BIN", infoOf(a)}, {"s1/a.bin", infoOf(a)}, {"s2/b.bin", infoOf(b)}}))
      << plain.output;
}

}  // namespace
