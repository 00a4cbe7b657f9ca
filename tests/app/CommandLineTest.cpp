// The program's start-up, run as the built binary in a temporary folder.
#include <gtest/gtest.h>

#include "DefaultSettingsFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::runRebuilder;
using testing_support::shellQuote;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const std::string& defaultSettings = defaultSettingsFile;

// The arguments of a valid run over the given data file.
std::vector<std::string> runArgs(const std::string& xml) { return {"-x", xml, "-i", "in", "-o", "out"}; }

}  // namespace

TEST(CommandLine, HelpListsTheOptionsInOrder) {
  TempDir dir;
  const auto result = runRebuilder({"--help"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("a little tool to rebuild MAME machine sets"), std::string::npos);
  size_t last = 0;
  for (const std::string option : {"-h,--help", "-x,--xml", "-i,--input", "-o,--output", "-m,--mode",
                                   "-l,--loglevel", "-p,--pattern", "-c,--compress", "-f,--filter", "-s,--sha1",
                                   "-d,--delete", "-r,--recursive", "-u,--uselinks"}) {
    const size_t at = result.output.find(option);
    ASSERT_NE(at, std::string::npos) << option << "\n" << result.output;
    EXPECT_GT(at, last) << option;
    last = at;
  }
  EXPECT_NE(result.output.find("#BIOS#, #YEAR#, #SOFTLIST#, #MANUFACTURER#, #TYPE#, #FIRSTCHAR#, #BIOSSPLIT#."),
            std::string::npos);
  EXPECT_NE(result.output.find("{split,full,standalone}"), std::string::npos);
  EXPECT_NE(result.output.find("{rezip,zip,7z,none}"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "settings.xml"));
}

struct RefusedCase {
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  for (const auto& arg : c.args) *out << arg << ' ';
}

class CommandLineRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(CommandLineRefused, WithTheLibrarysCodeAndWithoutTouchingSettings) {
  TempDir dir;
  writeFile(dir / "data.xml", "<mame/>");
  const RefusedCase& c = GetParam();
  const auto result = runRebuilder(c.args, dir.path());
  EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("loading:"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(dir / "settings.xml"));
}

// CLI11's exit codes: 105 a refused value, 106 a missing option, 109 an
// undeclared one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefused,
    testing::Values(RefusedCase{{"-i", "in", "-o", "out"}, 106, "--xml is required"},
                    RefusedCase{{"-x", "data.xml", "-o", "out"}, 106, "--input is required"},
                    RefusedCase{{"-x", "data.xml", "-i", "in"}, 106, "--output is required"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "--bogus"}, 109, "--bogus"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "-m", "Split"}, 105, "Split"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "-c", "ZIP"}, 105, "ZIP"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "-l", "debug"}, 105, "debug"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "-s", "sha1"}, 105, "sha1"},
                    RefusedCase{{"-x", "data.xml", "-i", "in", "-o", "out", "-u", "soft"}, 105, "soft"}));

TEST(CommandLine, DataFileThatIsNoXmlEndsWithThreeAfterSettingsWereWritten) {
  TempDir dir;
  writeFile(dir / "data.xml", "this is not xml <");
  const auto result = runRebuilder(runArgs("data.xml"), dir.path());
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_NE(result.output.find("[info] loading: data.xml"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("[error] can't parse data.xml: Could not determine tag type at offset 16"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(readFile(dir / "settings.xml"), defaultSettings);
}

TEST(CommandLine, MissingOrEmptyDataFileCannotBeParsed) {
  TempDir dir;
  writeFile(dir / "empty.xml", "");
  writeFile(dir / "broken.xml", "<mame><machine name=\"a\"></mame>");
  const std::pair<std::string, std::string> cases[] = {
      {"empty.xml", "can't parse empty.xml: No document element found at offset 0"},
      {"broken.xml", "can't parse broken.xml: Start-end tags mismatch at offset 26"},
      {"absent.xml", "can't parse absent.xml: No such file\n"},
  };
  for (const auto& [name, message] : cases) {
    const auto result = runRebuilder(runArgs(name), dir.path());
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
  }
}

TEST(CommandLine, UnknownDocumentElementIsNotSupported) {
  TempDir dir;
  for (const std::string root : {"Mame", "datafile", "softwarelistx"}) {
    writeFile(dir / "data.xml", "<?xml version=\"1.0\"?>\n<" + root + "><machine name=\"a\"/></" + root + ">\n");
    const auto result = runRebuilder(runArgs("data.xml"), dir.path());
    EXPECT_EQ(result.exitCode, 3) << root;
    EXPECT_NE(result.output.find("[error] xml type not supported"), std::string::npos) << result.output;
  }
}

TEST(CommandLine, KnownDocumentElementsAreAccepted) {
  TempDir dir;
  std::filesystem::create_directories(dir / "in");
  for (const std::string root : {"mame", "softwarelist", "softwarelists"}) {
    writeFile(dir / "data.xml", "<?xml version=\"1.0\"?>\n<!-- list -->\n<" + root + "/>\n");
    const auto result = runRebuilder(runArgs("data.xml"), dir.path());
    EXPECT_EQ(result.exitCode, 0) << root;
    EXPECT_EQ(result.output.find("[error]"), std::string::npos) << result.output;
  }
}

TEST(CommandLine, LogLevelHidesInfoLines) {
  TempDir dir;
  writeFile(dir / "data.xml", "not xml");
  const auto warn = runRebuilder({"-x", "data.xml", "-i", "in", "-o", "out", "-l", "warn"}, dir.path());
  EXPECT_EQ(warn.output.find("loading:"), std::string::npos) << warn.output;
  EXPECT_NE(warn.output.find("can't parse data.xml"), std::string::npos) << warn.output;
  const auto trace = runRebuilder({"-x", "data.xml", "-i", "in", "-o", "out", "-l", "trace"}, dir.path());
  EXPECT_NE(trace.output.find("loading: data.xml"), std::string::npos) << trace.output;
}

TEST(CommandLine, SettingsAreReadAndRewritten) {
  TempDir dir;
  writeFile(dir / "data.xml", "<mame/>");
  writeFile(dir / "settings.xml",
            "<Settings><Junk/><Rebuilder><TypeNames><Bios>BIOS</Bios><Device>bad:name</Device></TypeNames>"
            "</Rebuilder></Settings>");
  const auto result = runRebuilder(runArgs("data.xml"), dir.path());
  EXPECT_EQ(result.exitCode, 3) << result.output;  // there is no source folder
  std::string expected = defaultSettings;
  expected.replace(expected.find("<Bios>#bios</Bios>"), 18, "<Bios>BIOS</Bios>");
  EXPECT_EQ(readFile(dir / "settings.xml"), expected);
}

TEST(CommandLine, MissingSevenZipLibraryEndsWithOne) {
  TempDir dir;
  writeFile(dir / "data.xml", "<mame/>");
  writeFile(dir / "settings.xml", "left alone");
  // A private mount namespace in which an empty tmpfs hides the library.
  const std::string hide = "unshare -m sh -c " +
                           shellQuote("mount -t tmpfs tmpfs /usr/lib/p7zip && exec \"$0\" \"$@\"") + " " +
                           shellQuote(REBUILDER_BINARY);
  if (runCommand("unshare -m sh -c 'mount -t tmpfs tmpfs /usr/lib/p7zip && test ! -e /usr/lib/p7zip/7z.so'")
          .exitCode != 0) {
    GTEST_SKIP() << "a private mount namespace cannot be set up here";
  }
  for (const std::string args : {"--help", "-x data.xml -i in -o out", "-m Split"}) {
    const auto result = runCommand(hide + " " + args, dir.path());
    EXPECT_EQ(result.exitCode, 1) << args << "\n" << result.output;
    EXPECT_NE(result.output.find("[error] can't load 7z.so"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Usage"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dir / "settings.xml"), "left alone");
  }
}
