// Whole runs of the program over one small collection (a bios, a device, a
// parent with a clone, a set with a disk; in a zip, a 7z, loose files, a
// nested zip and a CHD), in every merge mode and destination format.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Collection {
  std::string sys = patternBytes(1024, 1);
  std::string snd = patternBytes(512, 2);
  std::string a1 = patternBytes(2048, 3);
  std::string a2 = patternBytes(2048, 4);
  std::string aj2 = patternBytes(2048, 5);
  std::string b1 = patternBytes(4096, 6);
  std::string disk = patternBytes(512 * 64, 7);
  std::string diskSha1;
};

class RunModesTest : public e2e::E2eTest {
 protected:
  // Writes the data file and the source folder of the collection.
  void makeCollection() {
    diskSha1Holder = e2e::makeChd(source / "betadisk.chd", c.disk);
    c.diskSha1 = diskSha1Holder;
    writeDat(e2e::mameXml(
        "<machine name=\"sysbios\" isbios=\"yes\"><year>1990</year><manufacturer>Demo</manufacturer>" +
        romXml("sys.rom", c.sys, "bios=\"v1\"") + "</machine>\n" +
        "<machine name=\"snd\" isdevice=\"yes\" runnable=\"no\">" + romXml("snd.rom", c.snd) + "</machine>\n" +
        "<machine name=\"alpha\" romof=\"sysbios\"><year>1991</year>" +
        romXml("sys.rom", c.sys, "bios=\"v1\" merge=\"sys.rom\"") + romXml("a1.bin", c.a1) + romXml("a2.bin", c.a2) +
        "<device_ref name=\"snd\"/></machine>\n" +
        "<machine name=\"alphaj\" cloneof=\"alpha\" romof=\"alpha\"><year>1992</year>" +
        romXml("sys.rom", c.sys, "bios=\"v1\" merge=\"sys.rom\"") + romXml("a1.bin", c.a1, "merge=\"a1.bin\"") +
        romXml("aj2.bin", c.aj2) + "<device_ref name=\"snd\"/></machine>\n" +
        "<machine name=\"beta\">" + romXml("b1.bin", c.b1) + "<disk name=\"betadisk\" sha1=\"" + c.diskSha1 +
        "\"/></machine>\n"));
    e2e::makeZip(source / "alpha.zip", {{"a1.bin", c.a1}, {"a2.bin", c.a2}});
    e2e::make7z(source / "alphaj.7z", {{"aj2.bin", c.aj2}});
    testing_support::writeFile(source / "sys.rom", c.sys);
    testing_support::writeFile(source / "b1.bin", c.b1);
    // snd.rom inside a zip inside a zip.
    testing_support::TempDir staging;
    e2e::makeZip(staging / "inner.zip", {{"snd.rom", c.snd}});
    e2e::makeZip(source / "nested.zip", {{"inner.zip", testing_support::readFile(staging / "inner.zip")}});
  }

  Collection c;
  std::string diskSha1Holder;
};

struct ModeCase {
  friend void PrintTo(const ModeCase& value, std::ostream* out) { *out << value.mode << " " << value.compress; }
  std::string mode;
  std::string compress;
  // Expected destination: name -> which rom of the collection.
  std::vector<std::pair<std::string, std::string Collection::*>> files;
};

std::string Collection::*const kSys = &Collection::sys;
std::string Collection::*const kSnd = &Collection::snd;
std::string Collection::*const kA1 = &Collection::a1;
std::string Collection::*const kA2 = &Collection::a2;
std::string Collection::*const kAj2 = &Collection::aj2;
std::string Collection::*const kB1 = &Collection::b1;
std::string Collection::*const kDisk = &Collection::disk;

class RunModesTable : public RunModesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RunModesTable, WritesEverySetEntryByEntry) {
  makeCollection();
  const ModeCase& param = GetParam();
  const auto result = run({"-m", param.mode, "-c", param.compress});
  ASSERT_EQ(result.exitCode, 0) << result.output;

  Listing expected;
  for (const auto& [name, member] : param.files) {
    if (member == kDisk) {
      expected[name] = infoOf(testing_support::readFile(source / "betadisk.chd"));
    } else {
      expected[name] = infoOf(c.*member);
    }
  }
  const Listing actual = e2e::listDestination(destination);
  EXPECT_EQ(actual, expected) << "got:\n" << e2e::describe(actual) << "wanted:\n" << e2e::describe(expected)
                              << result.output;
  EXPECT_NE(result.output.find("rebuild end, took "), std::string::npos) << result.output;
  EXPECT_FALSE(temporaryFilesLeft());
  EXPECT_FALSE(fs::exists(destination / "_backup_"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RunModesTable,
    ::testing::Values(
        ModeCase{"split", "zip",
                 {{"sysbios.zip/sys.rom", kSys},
                  {"snd.zip/snd.rom", kSnd},
                  {"alpha.zip/a1.bin", kA1},
                  {"alpha.zip/a2.bin", kA2},
                  {"alphaj.zip/aj2.bin", kAj2},
                  {"beta.zip/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"split", "7z",
                 {{"sysbios.7z/sys.rom", kSys},
                  {"snd.7z/snd.rom", kSnd},
                  {"alpha.7z/a1.bin", kA1},
                  {"alpha.7z/a2.bin", kA2},
                  {"alphaj.7z/aj2.bin", kAj2},
                  {"beta.7z/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"split", "none",
                 {{"sysbios/sys.rom", kSys},
                  {"snd/snd.rom", kSnd},
                  {"alpha/a1.bin", kA1},
                  {"alpha/a2.bin", kA2},
                  {"alphaj/aj2.bin", kAj2},
                  {"beta/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"split", "rezip",
                 {{"sysbios.zip/sys.rom", kSys},
                  {"snd.zip/snd.rom", kSnd},
                  {"alpha.zip/a1.bin", kA1},
                  {"alpha.zip/a2.bin", kA2},
                  {"alphaj.zip/aj2.bin", kAj2},
                  {"beta.zip/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"full", "zip",
                 {{"sysbios.zip/sys.rom", kSys},
                  {"snd.zip/snd.rom", kSnd},
                  {"alpha.zip/a1.bin", kA1},
                  {"alpha.zip/a2.bin", kA2},
                  {"alpha.zip/alphaj/aj2.bin", kAj2},
                  {"beta.zip/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"full", "none",
                 {{"sysbios/sys.rom", kSys},
                  {"snd/snd.rom", kSnd},
                  {"alpha/a1.bin", kA1},
                  {"alpha/a2.bin", kA2},
                  {"alpha/aj2.bin", kAj2},
                  {"beta/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}},
        ModeCase{"standalone", "zip",
                 {{"sysbios.zip/sys.rom", kSys},
                  {"snd.zip/snd.rom", kSnd},
                  {"alpha.zip/a1.bin", kA1},
                  {"alpha.zip/a2.bin", kA2},
                  {"alpha.zip/sysbios/sys.rom", kSys},
                  {"alpha.zip/snd/snd.rom", kSnd},
                  {"alphaj.zip/alpha/a1.bin", kA1},
                  {"alphaj.zip/alpha/a2.bin", kA2},
                  {"alphaj.zip/aj2.bin", kAj2},
                  {"alphaj.zip/sysbios/sys.rom", kSys},
                  {"alphaj.zip/snd/snd.rom", kSnd},
                  {"beta.zip/b1.bin", kB1},
                  {"beta/betadisk.chd", kDisk}}}),
    [](const ::testing::TestParamInfo<ModeCase>& paramInfo) {
      return paramInfo.param.mode + "_" + paramInfo.param.compress;
    });

}  // namespace
