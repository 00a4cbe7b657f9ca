// Runs over a destination whose container cannot be opened (not a zip, or a
// zip cut off in the middle), or whose entry cannot be read (spoiled data
// under the right CRC-32): what is there is backed up as it is, byte for
// byte or from its raw data, and replaced by the set; a second run finds the
// set complete; no empty backup zip is ever left.
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class RunUnreadableDestinationTest : public e2e::E2eTest {
 protected:
  RunUnreadableDestinationTest() {
    writeDat(e2e::mameXml("<machine name=\"g\">" + romXml("a.bin", a) + romXml("b.bin", b) + "</machine>\n"));
  }

  // The set is in g.zip, every entry sound.
  void expectSetWritten(const std::string& output) {
    const fs::path zip = destination / "g.zip";
    ASSERT_TRUE(fs::exists(zip)) << output;
    const std::string faults = e2e::archiveFaults(zip);
    ASSERT_EQ(faults, "") << output;
    EXPECT_EQ(e2e::zipEntryNames(zip).size(), 2u) << output;
    EXPECT_EQ(e2e::listZip(zip), (Listing{{"a.bin", infoOf(a)}, {"b.bin", infoOf(b)}})) << output;
  }

  std::string a = patternBytes(20000, 91);
  std::string b = patternBytes(30000, 92);
  std::string older = patternBytes(7000, 93);  // what an earlier run backed up
};

struct ContainerCase {
  bool truncatedZip;   // else random bytes
  bool backupTaken;    // "_backup_/g.zip" exists from an earlier run
  bool sourceZip;      // the source is g.zip itself, else loose files
  friend void PrintTo(const ContainerCase& value, std::ostream* out) {
    *out << (value.truncatedZip ? "truncated zip" : "random bytes")
         << (value.backupTaken ? ", backup name taken" : "") << (value.sourceZip ? ", source zip" : ", loose source");
  }
};

std::string containerCaseName(const testing::TestParamInfo<ContainerCase>& info) {
  return std::string(info.param.truncatedZip ? "truncated" : "random") + (info.param.backupTaken ? "_taken" : "") +
         (info.param.sourceZip ? "_zip" : "_loose");
}

class RunUnreadableContainerTest : public RunUnreadableDestinationTest,
                                   public testing::WithParamInterface<ContainerCase> {};

TEST_P(RunUnreadableContainerTest, IsBackedUpWholeAndRebuilt) {
  const ContainerCase& param = GetParam();
  if (param.sourceZip) {
    e2e::makeZip(source / "g.zip", {{"a.bin", a}, {"b.bin", b}});
  } else {
    writeFile(source / "a.bin", a);
    writeFile(source / "b.bin", b);
  }
  std::string old = patternBytes(5000, 94);
  if (param.truncatedZip) {
    testing_support::TempDir staging;
    e2e::makeZip(staging / "g.zip", {{"a.bin", patternBytes(20000, 95)}, {"b.bin", b}});
    old = readFile(staging / "g.zip");
    old.resize(old.size() / 2);
  }
  writeFile(destination / "g.zip", old);
  const fs::path earlierBackup = destination / "_backup_" / "g.zip";
  if (param.backupTaken) e2e::makeZip(earlierBackup, {{"a.bin", older}});
  const std::string earlierBytes = param.backupTaken ? readFile(earlierBackup) : "";

  const auto first = run({});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  expectSetWritten(first.output);
  // Never under "g.zip" itself: that is the name of the set's backup zip,
  // which must stay a zip that later backups can add to.
  const fs::path backup = destination / "_backup_" / ("g.zip_" + sha1Of(old));
  EXPECT_TRUE(fs::exists(backup)) << backup << "\n" << e2e::snapshot(destination) << first.output;
  EXPECT_EQ(infoOf(readFile(backup)), infoOf(old)) << first.output;
  if (param.backupTaken) {
    EXPECT_EQ(infoOf(readFile(earlierBackup)), infoOf(earlierBytes));
  }
  EXPECT_EQ(e2e::backupFaults(destination, false), "") << first.output;

  const std::string written = e2e::snapshot(destination);
  const auto second = run({});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(e2e::snapshot(destination), written) << second.output;
}

INSTANTIATE_TEST_SUITE_P(Containers, RunUnreadableContainerTest,
                         testing::Values(ContainerCase{false, false, false}, ContainerCase{false, true, false},
                                         ContainerCase{true, false, false}, ContainerCase{true, true, false},
                                         ContainerCase{false, false, true}, ContainerCase{true, true, true}),
                         containerCaseName);

// g.zip opens, but the data of its a.bin is spoiled under the right CRC-32;
// -s output has the destination's data compared.
class RunUnreadableEntryTest : public RunUnreadableDestinationTest, public testing::WithParamInterface<bool> {};

TEST_P(RunUnreadableEntryTest, IsBackedUpFromItsRawBytesAndReplaced) {
  const bool backupTaken = GetParam();
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  const fs::path zip = destination / "g.zip";
  e2e::makeZip(zip, {{"a.bin", a}, {"b.bin", b}});
  e2e::spoilZipEntry(zip, "a.bin");
  ASSERT_EQ(e2e::listZip(zip).at("a.bin"), infoOf(a)) << "the headers must still carry the right CRC-32";
  ASSERT_NE(e2e::archiveFaults(zip), "") << "the fixture is not spoiled";
  const fs::path backup = destination / "_backup_" / "g.zip";
  if (backupTaken) e2e::makeZip(backup, {{"a.bin", older}});

  const auto first = run({"-s", "output"});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  expectSetWritten(first.output);
  ASSERT_TRUE(fs::exists(backup)) << first.output;
  const std::vector<std::string> names = e2e::zipEntryNames(backup);
  if (backupTaken) {
    EXPECT_EQ(e2e::listZip(backup).at("a.bin"), infoOf(older)) << "the earlier backup changed";
    const std::regex withSha1("a\\.bin_[0-9a-f]{40}");
    int found = 0;
    for (const auto& name : names) found += std::regex_match(name, withSha1) ? 1 : 0;
    EXPECT_EQ(found, 1) << e2e::describe(e2e::listZip(backup)) << first.output;
  } else {
    EXPECT_EQ(names, std::vector<std::string>{"a.bin"}) << first.output;
  }
  EXPECT_EQ(e2e::backupFaults(destination, false), "") << first.output;

  const std::string written = e2e::snapshot(destination);
  const auto second = run({"-s", "output"});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(e2e::snapshot(destination), written) << second.output;
  EXPECT_NE(second.output.find(zip.string() + " a.bin already exists"), std::string::npos) << second.output;
}

INSTANTIATE_TEST_SUITE_P(Entries, RunUnreadableEntryTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& paramInfo) {
                           return std::string(paramInfo.param ? "backup_name_taken" : "backup_name_free");
                         });

}  // namespace
