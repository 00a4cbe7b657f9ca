// Runs that meet the limits of the file system: as a user without rights
// (the tests run as root, these runs as "nobody"), a delete-mode run over a
// source it cannot change copies what it would have moved and says which
// sources stay; unreadable files and folders are reported and left alone
// while the rest is written; and a hard link that the system refuses (a
// source on another file system) is replaced by a copy, with the reason.
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr const char* kNobody = "65534";

class RunLimitsTest : public e2e::E2eTest {
 protected:
  RunLimitsTest() {
    writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + romXml("b.bin", b) +
                          "</machine>\n<machine name=\"two\">" + romXml("c.bin", c) +
                          "</machine>\n<machine name=\"three\">" + romXml("d.bin", d) + "</machine>\n"));
  }

  // Lets the unprivileged user into the test's folder and gives it the
  // destination and the temporary base folder.
  void shareWithNobody() {
    fs::create_directories(destination);
    for (const fs::path& folder : {temp.path(), destination, tmp}) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << folder;
    }
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }

  testing_support::CommandResult runAsNobody(const std::vector<std::string>& extra) {
    return runCommand(std::string("setpriv --reuid=") + kNobody + " --regid=" + kNobody + " --clear-groups /bin/sh -c " +
                          shellQuote(commandLine(extra)),
                      temp.path());
  }

  // The file a set holds, from a zip or a plain folder; empty info when absent.
  e2e::EntryInfo written(const std::string& compress, const std::string& set, const std::string& name) {
    const Listing listing = e2e::listDestination(destination);
    const std::string key = compress == "none" ? set + "/" + name : set + ".zip/" + name;
    return listing.count(key) ? listing.at(key) : e2e::EntryInfo{};
  }

  std::string a = patternBytes(1100, 21);
  std::string b = patternBytes(2100, 22);
  std::string c = patternBytes(3100, 23);
  std::string d = patternBytes(4100, 24);
};

class RunUnprivilegedTest : public RunLimitsTest, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "these runs need root to switch to an unprivileged user";
  }
};

// The source belongs to root: the unprivileged user can read it, not change it.
TEST_P(RunUnprivilegedTest, DeleteModeOverASourceItCannotChangeCopies) {
  const std::string compress = GetParam();
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  e2e::makeZip(source / "three.zip", {{"d.bin", d}});  // copied whole for zip output
  e2e::makeZip(source / "mixed.zip", {{"c.bin", c}, {"keep.txt", "not wanted"}});
  shareWithNobody();
  const std::string before = e2e::snapshot(source);

  const auto result = runAsNobody({"-c", compress, "-d"});
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_EQ(written(compress, "one", "a.bin"), infoOf(a)) << result.output;
  EXPECT_EQ(written(compress, "one", "b.bin"), infoOf(b)) << result.output;
  EXPECT_EQ(written(compress, "two", "c.bin"), infoOf(c)) << result.output;
  EXPECT_EQ(written(compress, "three", "d.bin"), infoOf(d)) << result.output;
  EXPECT_EQ(e2e::archiveFaults(destination), "") << result.output;
  std::vector<fs::path> staying{source / "a.bin", source / "b.bin"};
  if (compress == "zip") staying.push_back(source / "three.zip");
  for (const auto& file : staying) {
    EXPECT_NE(result.output.find("can't remove " + file.string()), std::string::npos) << file << "\n" << result.output;
  }
  EXPECT_EQ(e2e::snapshot(source), before) << result.output;
}

// The source belongs to the user, but a.bin and the folder "locked" are
// root's with mode 000: the user could remove a.bin, never read it.
TEST_P(RunUnprivilegedTest, UnreadableSourcesAreReportedAndLeftAlone) {
  const std::string compress = GetParam();
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  writeFile(source / "c.bin", c);
  writeFile(source / "locked" / "d.bin", d);
  shareWithNobody();
  ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  fs::permissions(source / "a.bin", fs::perms::none);
  fs::permissions(source / "locked", fs::perms::none);

  const auto result = runAsNobody({"-c", compress, "-d", "-r", "-l", "warn"});
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 4) << result.exitCode << "\n" << result.output;
  EXPECT_NE(result.output.find((source / "a.bin").string()), std::string::npos) << result.output;
  EXPECT_NE(result.output.find((source / "locked").string()), std::string::npos) << result.output;
  EXPECT_EQ(written(compress, "one", "b.bin"), infoOf(b)) << result.output;
  EXPECT_EQ(written(compress, "two", "c.bin"), infoOf(c)) << result.output;
  EXPECT_EQ(infoOf(readFile(source / "a.bin")), infoOf(a)) << result.output;
  EXPECT_EQ(infoOf(readFile(source / "locked" / "d.bin")), infoOf(d)) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunUnprivilegedTest, testing::Values("zip", "none"),
                         [](const testing::TestParamInfo<std::string>& paramInfo) { return paramInfo.param; });

// -u hard from a source on another file system: the link is refused with
// the system's reason, and the file is copied instead.
class RunCrossDeviceTest : public RunLimitsTest, public testing::WithParamInterface<std::string> {};

TEST_P(RunCrossDeviceTest, AHardLinkThatCannotBeMadeIsACopy) {
  e2e::TmpfsMount otherDisk(source, "4m");
  if (!otherDisk.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here: " << otherDisk.error();
  const std::string compress = GetParam();
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  e2e::makeZip(source / "two.zip", {{"c.bin", c}});  // copied whole for zip output
  const std::string before = e2e::snapshot(source);

  const auto result = run({"-c", compress, "-u", "hard"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Invalid cross-device link"), std::string::npos) << result.output;
  EXPECT_EQ(written(compress, "one", "a.bin"), infoOf(a)) << result.output;
  EXPECT_EQ(written(compress, "one", "b.bin"), infoOf(b)) << result.output;
  EXPECT_EQ(written(compress, "two", "c.bin"), infoOf(c)) << result.output;
  EXPECT_EQ(e2e::archiveFaults(destination), "") << result.output;
  EXPECT_EQ(e2e::snapshot(source), before) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunCrossDeviceTest, testing::Values("zip", "none"),
                         [](const testing::TestParamInfo<std::string>& paramInfo) { return paramInfo.param; });

}  // namespace
