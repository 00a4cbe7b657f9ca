// A destination on a small tmpfs that fills up during the run: the run ends
// with exit code 4, nothing under a final name is cut short, no temporary
// file is left, and once there is room a second run completes the sets.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kSets = 10;
constexpr int kZippedSets = 7;  // the rest are loose files
constexpr int kRomsPerSet = 2;

class RunDiskFullTest : public e2e::E2eTest, public testing::WithParamInterface<std::string> {
 protected:
  // About 3 MB of roms that do not compress: most sets in per-set zips
  // (copied whole for zip output, so that the disk fills during those
  // copies), the rest as loose files; the destination holds a wrong entry of
  // the last set.
  RunDiskFullTest() {
    std::string machines;
    for (int set = 0; set < kSets; ++set) {
      const std::string name = "s" + std::to_string(set);
      machines += "<machine name=\"" + name + "\">";
      std::vector<std::pair<std::string, std::string>> files;
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        roms.push_back(patternBytes(150000 + 1000 * rom + set, 3000 + set * 10 + rom));
        files.emplace_back("r" + std::to_string(rom) + ".bin", roms.back());
        machines += romXml(files.back().first, roms.back());
      }
      machines += "</machine>\n";
      if (set < kZippedSets) {
        e2e::makeZip(source / (name + ".zip"), files);
      } else {
        for (const auto& [file, bytes] : files) writeFile(source / (name + "_" + file), bytes);
      }
    }
    writeDat(e2e::mameXml(machines));
    sourceBefore = e2e::snapshot(source);
  }

  void placeWrongEntry() {
    const std::vector<std::pair<std::string, std::string>> present{{"r0.bin", wrongEntry}};
    const std::string set = "s" + std::to_string(kSets - 1);
    if (GetParam() == "zip") {
      e2e::makeZip(destination / (set + ".zip"), present);
    } else if (GetParam() == "7z") {
      e2e::make7z(destination / (set + ".7z"), present);
    } else {
      writeFile(destination / set / "r0.bin", wrongEntry);
    }
  }

  std::string wantedName(int set, int rom) const {
    const std::string name = "s" + std::to_string(set);
    const std::string file = "r" + std::to_string(rom) + ".bin";
    return GetParam() == "none" ? name + "/" + file : name + "." + GetParam() + "/" + file;
  }

  // What any run must leave: sound archives, plain files that hold wanted
  // bytes, no temporary file, no empty backup zip, an untouched source.
  void expectNothingCutShort(const std::string& context) {
    EXPECT_EQ(e2e::archiveFaults(destination), "") << context;
    std::vector<std::string> allowed = roms;
    allowed.push_back(wrongEntry);
    EXPECT_EQ(e2e::unexpectedFiles(destination, allowed), "") << context;
    const auto leftovers = e2e::temporaryFiles(destination);
    EXPECT_TRUE(leftovers.empty()) << context << ": " << leftovers.front();
    EXPECT_FALSE(temporaryFilesLeft()) << context;
    EXPECT_EQ(e2e::backupFaults(destination, true), "") << context;
    EXPECT_EQ(e2e::snapshot(source), sourceBefore) << context;
  }

  std::vector<std::string> roms;
  std::string wrongEntry = patternBytes(150000, 3999);
  std::string sourceBefore;
};

TEST_P(RunDiskFullTest, AFullDiskCutsNothingShort) {
  e2e::TmpfsMount disk(destination, "2m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here: " << disk.error();
  placeWrongEntry();

  const auto full = run({"-c", GetParam(), "-l", "info"});
  EXPECT_EQ(full.exitCode, 4) << full.output;
  expectNothingCutShort("on a full disk\n" + full.output);

  ASSERT_TRUE(disk.resize("16m"));
  const auto again = run({"-c", GetParam(), "-l", "info"});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  expectNothingCutShort("with room\n" + again.output);
  ASSERT_EQ(e2e::archiveFaults(destination), "");
  Listing expected;
  for (int set = 0; set < kSets; ++set) {
    for (int rom = 0; rom < kRomsPerSet; ++rom) expected[wantedName(set, rom)] = infoOf(roms[set * kRomsPerSet + rom]);
  }
  Listing backups;
  const Listing actual = e2e::listOutsideBackup(destination, &backups);
  EXPECT_EQ(actual, expected) << e2e::describe(actual) << again.output;
  EXPECT_TRUE(e2e::holds(backups, wrongEntry)) << "the replaced entry is not in the backup\n" << again.output;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunDiskFullTest, testing::Values("zip", "7z", "none"),
                         [](const testing::TestParamInfo<std::string>& paramInfo) { return paramInfo.param; });

}  // namespace
