// Runs that are stopped: killed (SIGKILL, SIGTERM) at several moments of a
// delete-mode run, after which every wanted file must still be found, byte
// for byte, in the source, the destination or the backup; and Ctrl-C in a
// real terminal, after which the run has cleaned up its temporary folders.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kSets = 24;
constexpr int kRomsPerSet = 3;

class RunStopTest : public e2e::E2eTest {
 protected:
  // A collection in a pristine folder: per-set zips (copied whole), loose
  // files in subfolders (packed), one zip and one 7z serving several sets in
  // part (entries copied, through a temporary folder for the 7z), and a
  // destination holding one wrong and one right entry.
  void makePristine() {
    std::string machines;
    for (int set = 0; set < kSets; ++set) {
      machines += "<machine name=\"s" + std::to_string(set) + "\">";
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        const std::string bytes = patternBytes(150000 + 1000 * rom + set, 1000 + set * 10 + rom);
        roms.push_back(bytes);
        machines += romXml("r" + std::to_string(rom) + ".bin", bytes);
      }
      machines += "</machine>\n";
    }
    writeDat(e2e::mameXml(machines));

    const fs::path src = pristine / "source";
    std::vector<std::pair<std::string, std::string>> mixZip;
    std::vector<std::pair<std::string, std::string>> mix7z;
    for (int set = 0; set < kSets; ++set) {
      const std::string name = "s" + std::to_string(set);
      std::vector<std::pair<std::string, std::string>> files;
      for (int rom = 0; rom < kRomsPerSet; ++rom) {
        files.emplace_back("r" + std::to_string(rom) + ".bin", roms[set * kRomsPerSet + rom]);
      }
      if (set < 8) {
        e2e::makeZip(src / (name + ".zip"), files);
      } else if (set < 16) {
        for (const auto& [file, bytes] : files) writeFile(src / ("dir" + name) / (name + "_" + file), bytes);
      } else if (set < 20) {
        for (const auto& [file, bytes] : files) mixZip.emplace_back(name + "_" + file, bytes);
      } else {
        for (const auto& [file, bytes] : files) mix7z.emplace_back(name + "_" + file, bytes);
      }
    }
    e2e::makeZip(src / "mix.zip", mixZip);
    e2e::make7z(src / "mix.7z", mix7z);

    wrongEntry = patternBytes(150000 + 8, 4242);
    e2e::makeZip(pristine / "destination" / "s8.zip", {{"r0.bin", wrongEntry}, {"r1.bin", roms[8 * kRomsPerSet + 1]}});
  }

  // Fresh source and destination from the pristine copy.
  void reset() {
    fs::remove_all(source);
    fs::remove_all(destination);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::copy(pristine / "source", source, fs::copy_options::recursive);
    fs::copy(pristine / "destination", destination, fs::copy_options::recursive);
  }

  // Runs the delete-mode rebuild, sends the signal after the delay (none
  // when delay is negative) and returns the exit status and output.
  testing_support::CommandResult runAndKill(double delaySeconds, const std::string& signal) {
    const std::string command = commandLine({"-d", "-r", "-l", "info"});
    if (delaySeconds < 0) return runCommand(command, temp.path());
    const std::string script = "(exec env " + command + " >" + shellQuote((temp / "run.log").string()) +
                               " 2>&1) & pid=$!; sleep " + std::to_string(delaySeconds) + "; kill -" + signal +
                               " $pid 2>/dev/null; wait $pid; echo \"status=$?\"";
    auto result = runCommand(script, temp.path());
    result.output += readFile(temp / "run.log");
    return result;
  }

  // Every wanted rom, and the wrong entry that was in the destination, is
  // still somewhere, byte for byte (compared by size and CRC-32).
  void expectNothingLost(const std::string& context) {
    std::multiset<std::string> present;
    const auto add = [&present](const Listing& listing) {
      for (const auto& [name, info] : listing) present.insert(std::to_string(info.size) + ":" + info.crc);
    };
    add(e2e::listDestination(source));
    add(e2e::listDestination(destination));
    const auto has = [&present](const std::string& bytes) {
      const EntryInfo info = infoOf(bytes);
      return present.count(std::to_string(info.size) + ":" + info.crc) > 0;
    };
    for (std::size_t i = 0; i < roms.size(); ++i) {
      EXPECT_TRUE(has(roms[i])) << context << ": rom " << i << " is lost";
    }
    EXPECT_TRUE(has(wrongEntry)) << context << ": the replaced destination entry is lost";
  }

  testing_support::TempDir pristineDir;
  fs::path pristine = pristineDir.path();
  std::vector<std::string> roms;
  std::string wrongEntry;
};

TEST_F(RunStopTest, KilledDeleteModeRunLosesNoFile) {
  makePristine();

  // The run as a whole: complete, and every used source gone.
  reset();
  const auto start = std::chrono::steady_clock::now();
  const auto full = runAndKill(-1, "");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(full.exitCode, 0) << full.output;
  const Listing written = e2e::listDestination(destination);
  for (int set = 0; set < kSets; ++set) {
    for (int rom = 0; rom < kRomsPerSet; ++rom) {
      const std::string name = "s" + std::to_string(set) + ".zip/r" + std::to_string(rom) + ".bin";
      ASSERT_TRUE(written.count(name)) << name << "\n" << e2e::describe(written) << full.output;
      EXPECT_EQ(written.at(name), infoOf(roms[set * kRomsPerSet + rom])) << name;
    }
  }
  EXPECT_TRUE(e2e::listDestination(source).empty()) << e2e::describe(e2e::listDestination(source));
  expectNothingLost("complete run");

  // Stopped at several moments, by a signal that can be handled and by one
  // that cannot.
  int stopped = 0;
  for (const double fraction : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
    for (const std::string signal : {"KILL", "TERM"}) {
      reset();
      const auto result = runAndKill(seconds * fraction, signal);
      const std::string context = signal + " after " + std::to_string(seconds * fraction) + " s";
      expectNothingLost(context);
      if (result.output.find("status=0") == std::string::npos) ++stopped;
      // A signal that came before the run began (while the data file was
      // read) or after it ended has the default action: there is nothing to
      // clean up then.
      const bool inRun = result.output.find("rebuild start") != std::string::npos &&
                         result.output.find("rebuild end") == std::string::npos;
      if (signal == "TERM" && inRun && result.output.find("status=143") != std::string::npos) {
        EXPECT_FALSE(temporaryFilesLeft()) << context << "\n" << result.output;
        EXPECT_NE(result.output.find("rebuilding stopped, cleaning up..."), std::string::npos) << result.output;
      }
      // Whatever was written is a readable archive.
      for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (entry.path().extension() == ".zip") {
        EXPECT_NO_THROW(e2e::listZip(entry.path())) << context;
      }
      }
      // A second, complete run finishes the job.
      if (fraction == 0.5) {
        const auto again = runAndKill(-1, "");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        expectNothingLost(context + ", then a complete run");
        EXPECT_EQ(e2e::listDestination(destination).count("s0.zip/r0.bin"), 1u);
      }
    }
  }
  EXPECT_GT(stopped, 3) << "the signals came too late to test anything";
}

// Ctrl-C typed into a real terminal while the source is analysed.
TEST_F(RunStopTest, CtrlCInATerminalCleansUp) {
  // Many small files make the analysis long enough to be hit.
  const std::string wanted = patternBytes(3000, 7);
  writeDat(e2e::mameXml("<machine name=\"big\">" + romXml("big.bin", wanted) + "</machine>"));
  for (int i = 0; i < 20000; ++i) writeFile(source / ("f" + std::to_string(i) + ".bin"), "x");
  testing_support::TempDir staging;
  e2e::makeZip(staging / "inner.zip", {{"big.bin", wanted}});
  e2e::makeZip(source / "nested.zip", {{"inner.zip", readFile(staging / "inner.zip")}});

  const fs::path log = temp / "terminal.log";
  const fs::path status = temp / "status";
  // The wrapper ignores SIGINT itself, gives the program the default action
  // and records how it ended; the record appears whole or not at all.
  const std::string wrapper =
      "import signal, subprocess, sys\n"
      "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
      "p = subprocess.Popen(sys.argv[1], shell=True, preexec_fn=lambda: signal.signal(signal.SIGINT, "
      "signal.SIG_DFL))\n"
      "code = p.wait()\n"
      "open(sys.argv[2] + '.part', 'w').write(str(code))\n"
      "import os; os.rename(sys.argv[2] + '.part', sys.argv[2])\n";
  writeFile(temp / "wrapper.py", wrapper);
  const std::string inner = commandLine({"-l", "info"}) + " >" + shellQuote(log.string()) + " 2>&1";
  const std::string session = "rebuilder-e2e-" + std::to_string(::getpid());
  const std::string start = "tmux new-session -d -s " + session + " -x 120 -y 30 " +
                            shellQuote("cd " + shellQuote(temp.path().string()) + " && python3 wrapper.py " +
                                       shellQuote(inner) + " " + shellQuote(status.string()));
  // A run that ends before the key arrives tests nothing: it is tried again.
  std::string output;
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::remove(log);
    fs::remove(status);
    ASSERT_EQ(runCommand(start).exitCode, 0);
    bool sent = false;
    // Generous waits: on a loaded machine the run may take long to start.
    for (int i = 0; i < 3000 && !sent; ++i) {
      if (readFile(log).find("analyzing rebuilder source") != std::string::npos) {
        runCommand("tmux send-keys -t " + session + " C-c");
        sent = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 3000 && !fs::exists(status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    runCommand("tmux kill-session -t " + session + " 2>/dev/null");
    output = readFile(log);
    ASSERT_TRUE(sent) << output;
    ASSERT_TRUE(fs::exists(status)) << output;
    if (output.find("rebuild end") == std::string::npos) break;
  }
  ASSERT_EQ(output.find("rebuild end"), std::string::npos) << "every run ended before Ctrl-C arrived\n" << output;
  EXPECT_EQ(readFile(status), "-2") << output;
  EXPECT_NE(output.find("rebuilding stopped, cleaning up..."), std::string::npos) << output;
  EXPECT_FALSE(temporaryFilesLeft()) << output;
}

}  // namespace
