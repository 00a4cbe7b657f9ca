// Runs that meet a folder another run holds: util-linux flock holds the
// destination folder, or the source folder of a delete-mode run, while the
// program starts; the program ends at once with exit code 3 and changes
// nothing. A lock on the source folder does not stop a run that deletes
// nothing.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct LockCase {
  bool lockDestination;  // else the source folder is held
  bool deleteSources;
  friend void PrintTo(const LockCase& value, std::ostream* out) {
    *out << (value.lockDestination ? "destination held" : "source held") << (value.deleteSources ? ", -d" : "");
  }
};

std::string lockCaseName(const testing::TestParamInfo<LockCase>& info) {
  return std::string(info.param.lockDestination ? "destination" : "source") +
         (info.param.deleteSources ? "_delete" : "");
}

class RunLockTest : public e2e::E2eTest, public testing::WithParamInterface<LockCase> {
 protected:
  RunLockTest() {
    writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + romXml("b.bin", b) +
                          "</machine>\n<machine name=\"two\">" + romXml("c.bin", c) + "</machine>\n"));
    writeFile(source / "a.bin", a);
    writeFile(source / "b.bin", b);
    e2e::makeZip(source / "two.zip", {{"c.bin", c}});
    e2e::makeZip(destination / "one.zip", {{"a.bin", patternBytes(1000, 49)}});
  }

  // Runs the program while flock holds folder; a run that waited for the
  // lock instead of ending would be killed after 20 seconds.
  testing_support::CommandResult runWhileHeld(const fs::path& folder, const std::vector<std::string>& options) {
    if (!testing_support::haveTool("flock")) return {};
    const std::string inner = "exec timeout -s KILL 20 env " + commandLine(options);
    return runCommand("flock -o -n " + shellQuote(folder.string()) + " -c " + shellQuote(inner), temp.path());
  }

  std::string a = patternBytes(1000, 41);
  std::string b = patternBytes(2000, 42);
  std::string c = patternBytes(3000, 43);
};

TEST_P(RunLockTest, AHeldFolderStopsTheRunBeforeItChangesAnything) {
  const fs::path held = GetParam().lockDestination ? destination : source;
  std::vector<std::string> options;
  if (GetParam().deleteSources) options.push_back("-d");
  const std::string sourceBefore = e2e::snapshot(source);
  const std::string destinationBefore = e2e::snapshot(destination);

  const auto result = runWhileHeld(held, options);
  if (!GetParam().lockDestination && !GetParam().deleteSources) {
    // Nothing is removed from the source: another run may read it too.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const Listing written = e2e::listDestination(destination);
    EXPECT_EQ(written.at("one.zip/a.bin"), infoOf(a)) << e2e::describe(written) << result.output;
    EXPECT_EQ(written.at("one.zip/b.bin"), infoOf(b));
    EXPECT_EQ(written.at("two.zip/c.bin"), infoOf(c));
    EXPECT_EQ(e2e::snapshot(source), sourceBefore);
    return;
  }
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_EQ(e2e::countOf(result.output, held.string() + " is in use by another run"), 1u) << result.output;
  EXPECT_EQ(e2e::snapshot(source), sourceBefore) << result.output;
  EXPECT_EQ(e2e::snapshot(destination), destinationBefore) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Locks, RunLockTest,
                         testing::Values(LockCase{true, false}, LockCase{true, true}, LockCase{false, true},
                                         LockCase{false, false}),
                         lockCaseName);

}  // namespace
