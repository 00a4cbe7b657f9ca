// Normal runs (no delete mode) killed at several moments, with SIGKILL and
// SIGTERM, for zip, 7z and plain output. After every kill each file under a
// final name in the destination is complete; the next complete run removes
// what the interrupted one left under a temporary name, says so, and leaves
// exactly the wanted sets, the backups and the files that were not its own.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kRomsPerSet = 3;

struct KillCase {
  std::string compress;
  int sets;         // a third in per-set zips, a third loose, the rest in mix.zip and (two) in mix.7z
  int romSize;      // chosen so that a run lasts about a second
  friend void PrintTo(const KillCase& value, std::ostream* out) {
    *out << "-c " << value.compress << ", " << value.sets << " sets";
  }
};

std::string killCaseName(const testing::TestParamInfo<KillCase>& info) { return info.param.compress; }

class RunKillTest : public e2e::E2eTest, public testing::WithParamInterface<KillCase> {
 protected:
  // The collection: per-set zips (copied whole for zip output), loose files
  // in subfolders (packed), one zip and one 7z serving several sets in part,
  // and a destination holding one wrong and one right entry of a set, beside
  // two files that are not the program's.
  RunKillTest() {
    const int sets = GetParam().sets;
    for (int set = 0; set < sets; ++set) {
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        roms.push_back(patternBytes(GetParam().romSize + 1000 * rom + set, 2000 + set * 10 + rom));
      }
    }
    const std::vector<std::string> sha1s = sha1sOf(roms);
    std::string machines;
    for (int set = 0; set < sets; ++set) {
      machines += "<machine name=\"s" + std::to_string(set) + "\">";
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        const std::string& bytes = rom_(set, rom);
        machines += "<rom name=\"r" + std::to_string(rom) + ".bin\" size=\"" + std::to_string(bytes.size()) +
                    "\" crc=\"" + e2e::crcOf(bytes) + "\" sha1=\"" + sha1s[set * kRomsPerSet + rom] + "\"/>";
      }
      machines += "</machine>\n";
    }
    writeDat(e2e::mameXml(machines));

    std::vector<std::pair<std::string, std::string>> mixZip;
    std::vector<std::pair<std::string, std::string>> mix7z;
    for (int set = 0; set < sets; ++set) {
      const std::string name = "s" + std::to_string(set);
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        const std::string file = "r" + std::to_string(rom) + ".bin";
        const std::string& bytes = rom_(set, rom);
        if (set < sets / 3) {
          zips[name + ".zip"].emplace_back(file, bytes);
        } else if (set < sets * 2 / 3) {
          writeFile(source / ("dir" + name) / (name + "_" + file), bytes);
        } else if (set < sets - 2) {
          mixZip.emplace_back(name + "_" + file, bytes);
        } else {
          mix7z.emplace_back(name + "_" + file, bytes);
        }
      }
    }
    for (const auto& [zip, files] : zips) e2e::makeZip(source / zip, files);
    e2e::makeZip(source / "mix.zip", mixZip);
    e2e::make7z(source / "mix.7z", mix7z);
    sourceBefore = e2e::snapshot(source);

    // The set that the destination already holds in part: a loose-file set.
    partSet = sets / 3;
    const std::string set = "s" + std::to_string(partSet);
    wrongEntry = patternBytes(GetParam().romSize, 4242);
    const std::vector<std::pair<std::string, std::string>> present{{"r0.bin", wrongEntry},
                                                                     {"r1.bin", rom_(partSet, 1)}};
    const fs::path pristineDestination = pristine.path() / "destination";
    if (GetParam().compress == "zip") {
      e2e::makeZip(pristineDestination / (set + ".zip"), present);
    } else if (GetParam().compress == "7z") {
      e2e::make7z(pristineDestination / (set + ".7z"), present);
    } else {
      for (const auto& [file, bytes] : present) writeFile(pristineDestination / set / file, bytes);
    }
    for (const auto& [file, bytes] : decoys) writeFile(pristineDestination / file, bytes);
  }

  const std::string& rom_(int set, int rom) const { return roms[set * kRomsPerSet + rom]; }

  // A fresh destination from the pristine copy.
  void reset() {
    fs::remove_all(destination);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::copy(pristine.path() / "destination", destination, fs::copy_options::recursive);
  }

  // Runs the rebuild, sends the signal after the delay (none when the delay
  // is negative) and returns the exit status and output.
  testing_support::CommandResult runAndKill(double delaySeconds, const std::string& signal) {
    const std::string command = commandLine({"-r", "-c", GetParam().compress, "-l", "info"});
    if (delaySeconds < 0) return runCommand(command, temp.path());
    const fs::path log = temp / "run.log";
    const std::string script = "(exec env " + command + " >" + shellQuote(log.string()) +
                               " 2>&1) & pid=$!; sleep " + std::to_string(delaySeconds) + "; kill -" + signal +
                               " $pid 2>/dev/null; wait $pid; echo \"status=$?\"";
    auto result = runCommand(script, temp.path());
    result.output += readFile(log);
    return result;
  }

  // Where a set's file is listed by listDestination.
  std::string wantedName(int set, int rom) const {
    const std::string name = "s" + std::to_string(set);
    const std::string file = "r" + std::to_string(rom) + ".bin";
    if (GetParam().compress == "none") return name + "/" + file;
    return name + "." + GetParam().compress + "/" + file;
  }

  // Each zip and 7z under a final name opens and every entry has its CRC-32;
  // each other file holds a wanted rom, the wrong entry or a decoy; the
  // source is as it was.
  void expectFinalNamesComplete(const std::string& context) {
    EXPECT_EQ(e2e::archiveFaults(destination), "") << context;
    std::vector<std::string> allowed = roms;
    allowed.push_back(wrongEntry);
    for (const auto& [file, bytes] : decoys) allowed.push_back(bytes);
    EXPECT_EQ(e2e::unexpectedFiles(destination, allowed), "") << context;
    EXPECT_EQ(e2e::snapshot(source), sourceBefore) << context;
  }

  // After a complete run: every wanted file, the wrong entry in the backup,
  // the decoys, and nothing else.
  void expectExactlyTheSets(const std::string& context) {
    const auto leftovers = e2e::temporaryFiles(destination);
    ASSERT_TRUE(leftovers.empty()) << context << ": " << leftovers.front();
    ASSERT_TRUE(e2e::temporaryFiles(source).empty()) << context;
    ASSERT_EQ(e2e::archiveFaults(destination), "") << context;
    Listing expected;
    for (int set = 0; set < GetParam().sets; ++set) {
      for (int rom = 0; rom < kRomsPerSet; ++rom) expected[wantedName(set, rom)] = infoOf(rom_(set, rom));
    }
    for (const auto& [file, bytes] : decoys) expected[file] = infoOf(bytes);
    Listing backups;
    const Listing actual = e2e::listOutsideBackup(destination, &backups);
    EXPECT_EQ(actual, expected) << context << "\n" << e2e::describe(actual);
    EXPECT_TRUE(e2e::holds(backups, wrongEntry)) << context << ": the replaced entry is not in the backup";
    EXPECT_EQ(e2e::backupFaults(destination, true), "") << context;
    EXPECT_EQ(e2e::snapshot(source), sourceBefore) << context;
  }

  testing_support::TempDir pristine;
  std::vector<std::string> roms;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> zips;
  std::string wrongEntry;
  int partSet = 0;
  std::string sourceBefore;
  const std::vector<std::pair<std::string, std::string>> decoys{{"notes.txt", "not the program's"},
                                                                {"keep.rebuilder-tmp-notours", "nor this"}};
};

TEST_P(RunKillTest, KilledRunsLeaveOnlyCompleteFiles) {
  // The moments of the kills are fractions of a complete run, timed warm
  // (the shorter of two), so that most kills come while it works.
  double seconds = 0;
  for (int round = 0; round < 2; ++round) {
    reset();
    const auto start = std::chrono::steady_clock::now();
    const auto full = runAndKill(-1, "");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds = round == 0 ? took : std::min(seconds, took);
    ASSERT_EQ(full.exitCode, 0) << full.output;
    expectExactlyTheSets("complete run\n" + full.output);
  }

  int stopped = 0;
  int tries = 0;
  for (const double fraction : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
    for (const std::string signal : {"KILL", "TERM"}) {
      reset();
      const auto killed = runAndKill(seconds * fraction, signal);
      const std::string context = signal + " after " + std::to_string(seconds * fraction) + " s";
      ++tries;
      const bool wasStopped = killed.output.find("status=137") != std::string::npos ||
                              killed.output.find("status=143") != std::string::npos;
      if (wasStopped) ++stopped;
      expectFinalNamesComplete(context + "\n" + killed.output);
      if (signal == "TERM" && wasStopped) {
        const auto own = e2e::temporaryFiles(destination);
        EXPECT_TRUE(own.empty()) << context << ": a stop left " << own.front();
        EXPECT_FALSE(temporaryFilesLeft()) << context;
      }

      const auto leftovers = e2e::temporaryFiles(destination);
      const auto again = runAndKill(-1, "");
      const std::string againContext = context + ", then a complete run\n" + again.output;
      EXPECT_EQ(again.exitCode, 0) << againContext;
      for (const auto& leftover : leftovers) {
        EXPECT_NE(again.output.find("[info] " + (destination / leftover).string() +
                                    " was left by an interrupted run, removed"),
                  std::string::npos)
            << leftover << "\n" << againContext;
      }
      expectExactlyTheSets(againContext);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(stopped, tries / 3) << "the signals came too late to test anything (a run took " << seconds << " s)";
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunKillTest,
                         testing::Values(KillCase{"zip", 48, 200000}, KillCase{"7z", 24, 80000},
                                         KillCase{"none", 48, 400000}),
                         killCaseName);

}  // namespace
