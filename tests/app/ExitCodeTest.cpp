// The exit codes of whole runs of the built binary, each in a folder of its
// own with its own TMPDIR, which every run leaves as empty as it found it.
#include <algorithm>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::mameXml;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::romXml;
using testing_support::runCommand;
using testing_support::shellQuote;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

class ExitCodeTest : public testing::Test {
 protected:
  ExitCodeTest() {
    fs::create_directories(source);
    fs::create_directories(tmp);
    writeFile(dat, mameXml("<machine name=\"g\">" + romXml("a.bin", rom) + "</machine>"));
    writeFile(source / "a.bin", rom);
  }
  ~ExitCodeTest() override {
    EXPECT_TRUE(fs::is_empty(tmp)) << "left in TMPDIR: " << fs::directory_iterator(tmp)->path();
  }

  // The command line of a run in the test's folder: the options, and -x, -i
  // and -o with the test's files unless the options give them.
  std::string commandLine(const std::vector<std::string>& options, const fs::path& tmpdir = {}) const {
    std::string line = "TMPDIR=" + shellQuote((tmpdir.empty() ? tmp : tmpdir).string()) + " " +
                       shellQuote(REBUILDER_BINARY);
    const auto given = [&](const char* option) {
      return std::find(options.begin(), options.end(), option) != options.end();
    };
    if (!given("-x")) line += " -x " + shellQuote(dat.string());
    if (!given("-i")) line += " -i " + shellQuote(source.string());
    if (!given("-o")) line += " -o " + shellQuote(destination.string());
    for (const auto& arg : options) line += " " + shellQuote(arg);
    return line + " </dev/null";
  }
  CommandResult run(const std::vector<std::string>& options, const std::string& before = "",
                    const fs::path& tmpdir = {}) const {
    return runCommand(before + commandLine(options, tmpdir), dir.path());
  }
  // text with every "{}" replaced by the test's folder.
  std::string fill(std::string text) const {
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at)) {
      text.replace(at, 2, dir.path().string());
    }
    return text;
  }

  TempDir dir;
  const fs::path source = dir / "in";
  const fs::path destination = dir / "out";
  const fs::path dat = dir / "data.xml";
  const fs::path tmp = dir / "tmp";
  const std::string rom = patternBytes(300, 5);
};

TEST_F(ExitCodeTest, ZeroWhenEverythingIsDoneOrAlreadyThere) {
  const auto first = run({"-c", "none"});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(readFile(destination / "g" / "a.bin"), rom);
  const auto second = run({"-c", "none"});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("1 files already exist"), std::string::npos) << second.output;
}

// Options, shell text and messages say "{}" for the test's folder. flock(1)
// holds a folder's lock as another run would while it runs the program.
struct StartCase {
  std::string name;
  std::vector<std::string> options;
  std::string before;  // shell text in front of the command line
  std::string tmpdir;  // TMPDIR, when not the test's own
  int exitCode;
  std::string message;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ExitCodeStart : public ExitCodeTest, public testing::WithParamInterface<StartCase> {};

TEST_P(ExitCodeStart, RunThatCannotStartChangesNothing) {
  const StartCase& c = GetParam();
  writeFile(dir / "file", "x");
  fs::create_directories(source / "sub");
  std::vector<std::string> options;
  for (const std::string& option : c.options) options.push_back(fill(option));

  const auto result = run(options, fill(c.before), fill(c.tmpdir));
  EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  EXPECT_NE(result.output.find(fill(c.message)), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("rebuild start"), std::string::npos) << result.output;
  EXPECT_EQ(readFile(source / "a.bin"), rom);
  EXPECT_FALSE(fs::exists(destination / "g.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodeStart,
    testing::Values(
        StartCase{"MissingSource", {"-i", "{}/missing"}, "", "", 3, "rebuilder source: {}/missing does not exist"},
        StartCase{"DestinationIsAFile", {"-o", "{}/file"}, "", "", 3,
                  "rebuilder destination: {}/file is not a folder"},
        StartCase{"DestinationUnderAFile", {"-o", "{}/file/out"}, "", "", 3,
                  "rebuilder destination: {}/file/out can't be created: Not a directory"},
        StartCase{"DestinationThatCannotBeMade", {"-o", "/proc/rebuilder-test/out"}, "", "", 3,
                  "rebuilder destination: /proc/rebuilder-test/out can't be created: No such file or directory"},
        StartCase{"RecursiveIntoItself", {"-o", "{}/in", "-r"}, "", "", 3,
                  "rebuilder destination: {}/in can't be a subfolder of rebuilder source: {}/in when rebuilding "
                  "recursively"},
        StartCase{"DeletingFromTheDestination", {"-o", "{}/in", "-d"}, "", "", 3,
                  "rebuilder destination: {}/in can't be the rebuilder source"},
        StartCase{"DeletingAroundTheDestination", {"-o", "{}/in/sub", "-d"}, "", "", 3,
                  "can't be a subfolder of rebuilder source: {}/in when deleting sources"},
        StartCase{"DestinationInUse", {}, "mkdir out && flock -x out env ", "", 3, "{}/out is in use by another run"},
        StartCase{"SourceInUseWhenDeleting", {"-d"}, "mkdir out && flock -x in env ", "", 3,
                  "{}/in is in use by another run"},
        StartCase{"NoTemporaryFolder", {}, "", "{}/missing", 3,
                  "can't create a temporary folder in {}/missing: No such file or directory"},
        StartCase{"InvalidFilter", {"-f", "ab("}, "", "", 2, "invalid filter expression: ab("}),
    [](const testing::TestParamInfo<StartCase>& paramInfo) { return paramInfo.param.name; });

// Without -d the source is only read: a run that holds it does not matter.
TEST_F(ExitCodeTest, SourceInUseWithoutDeleteModeIsRead) {
  const auto result = run({}, "flock -x in env ");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(fs::exists(destination / "g.zip"));
}

// Renaming sets in place: the source as the destination, without -r and -d.
TEST_F(ExitCodeTest, SourceAsDestinationIsAccepted) {
  const auto result = run({"-o", source.string(), "-c", "none"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(readFile(source / "g" / "a.bin"), rom);
  EXPECT_EQ(readFile(source / "a.bin"), rom);
}

TEST_F(ExitCodeTest, FolderThatIsGoneGivesTheReason) {
  const auto result =
      runCommand("mkdir gone && cd gone && rmdir ../gone && " + commandLine({"-i", "in", "-o", "out"}), dir.path());
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_NE(result.output.find("can't determine absolute path of input/output: No such file or directory"),
            std::string::npos)
      << result.output;
}

// A destination the run cannot write into: each failed file is an error and
// the run ends with 4.
TEST_F(ExitCodeTest, FourWhenFilesCouldNotBeWritten) {
  fs::create_directories(destination);
  const std::string readOnly = "unshare -m sh -c " +
                               shellQuote("mount -t tmpfs -o ro tmpfs out && exec \"$0\" \"$@\"") + " sh -c " +
                               shellQuote(commandLine({"-c", "none"}));
  if (runCommand("unshare -m sh -c 'mount -t tmpfs -o ro tmpfs " + shellQuote(destination.string()) +
                 " && ! touch " + shellQuote((destination / "x").string()) + " 2>/dev/null'")
          .exitCode != 0) {
    GTEST_SKIP() << "a read-only mount cannot be set up here";
  }
  const auto result = runCommand(readOnly, dir.path());
  EXPECT_EQ(result.exitCode, 4) << result.output;
  EXPECT_NE(result.output.find("[error] can't copy file from " + (source / "a.bin").string()), std::string::npos)
      << result.output;
  EXPECT_TRUE(fs::is_empty(destination));
}

// A temporary folder from settings.xml that is no folder is replaced by the
// default one, and nested archives are still unpacked.
TEST_F(ExitCodeTest, UnusableTempFolderFromTheSettingsFallsBack) {
  fs::remove(source / "a.bin");
  writeFile(dir / "a.bin", rom);
  testing_support::makeZipOfFiles(dir / "inner.zip", {{"a.bin", dir / "a.bin"}});
  testing_support::makeZipOfFiles(source / "outer.zip", {{"inner.zip", dir / "inner.zip"}});
  for (const std::string folder : {"/etc/passwd", "/proc"}) {
    writeFile(dir / "settings.xml",
              "<Settings><Rebuilder><TempFolder>" + folder + "</TempFolder></Rebuilder></Settings>");
    fs::remove_all(destination);
    const auto result = run({"-c", "none"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[warning] temporary folder " + folder + " can't be used"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("can't create temp folder"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(destination / "g" / "a.bin"), rom) << result.output;
  }
}

// Values far longer than any real one, with long runs of the characters that
// names are cleaned of, are handled like short ones.
TEST_F(ExitCodeTest, VeryLongValuesEndTheRunNormally) {
  const std::string run50k(50000, ':');
  writeFile(dir / "long.xml", mameXml("<machine name=\"" + std::string(50000, 'q') + "\"><manufacturer>m" + run50k +
                                      "</manufacturer>" + romXml("b.bin", "other") + "</machine>"));
  writeFile(dir / "lists.xml", "<softwarelists><softwarelist name=\"l" + run50k + "\"><software name=\"s\">" +
                                   romXml("b.bin", "other") + "</software></softwarelist></softwarelists>");
  const std::vector<std::string> cases[] = {
      {"-x", (dir / "long.xml").string(), "-p", "#MANUFACTURER#"},
      {"-x", (dir / "long.xml").string(), "-f", "q+"},
      {"-x", (dir / "long.xml").string(), "-p", std::string(50000, '?')},
      {"-x", (dir / "lists.xml").string()},
  };
  for (const auto& options : cases) {
    const auto result = run(options);
    EXPECT_EQ(result.exitCode, 0) << options[1] << " " << options.back().substr(0, 20) << "\n"
                                  << result.output.substr(0, 2000);
    EXPECT_NE(result.output.find("rebuild end"), std::string::npos) << result.output.substr(0, 2000);
  }
  // A type name in settings.xml that long and invalid gets its default.
  writeFile(dir / "settings.xml", "<Settings><Rebuilder><TypeNames><Default>t" + run50k +
                                      "</Default></TypeNames></Rebuilder></Settings>");
  const auto typed = run({"-p", "#TYPE#", "-c", "none"});
  EXPECT_EQ(typed.exitCode, 0) << typed.output.substr(0, 2000);
  EXPECT_EQ(readFile(destination / "#default" / "g" / "a.bin"), rom);
}

TEST_F(ExitCodeTest, FilterThatGivesUpLeavesTheNameOut) {
  const std::string name(30, 'g');
  writeFile(dat, mameXml("<machine name=\"" + name + "\">" + romXml("a.bin", rom) + "</machine>"));
  const auto result = run({"-f", "(g+)+[hx]"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("[warning] filter gave up on " + name), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("0 unique matches found"), std::string::npos) << result.output;
}

}  // namespace
