// Runs over sources that hold symbolic links, with plain-file output: what a
// link points to is copied, a link is never moved or hard-linked into the
// destination, and the file it points to is removed in delete mode only once
// its bytes are in the destination as a real file. Links that a -u sym run
// made are replaced by real files before a delete-mode run removes their
// targets.
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Problems with the files and links under folder: a link that dangles, a
// link to a link, or (when links are not allowed) any link at all.
std::string linkFaults(const fs::path& folder, bool linksAllowed) {
  std::string faults;
  if (!fs::exists(folder)) return faults;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(entry.path(), ec))) continue;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    const fs::path resolved = target.is_absolute() ? target : entry.path().parent_path() / target;
    if (!linksAllowed) faults += entry.path().string() + " is a link to " + target.string() + "\n";
    if (!fs::exists(entry.path(), ec)) faults += entry.path().string() + " dangles (" + target.string() + ")\n";
    if (fs::is_symlink(fs::symlink_status(resolved, ec))) {
      faults += entry.path().string() + " is a link to the link " + resolved.string() + "\n";
    }
  }
  return faults;
}

// The lines of a log that report a placement from the given source file.
std::vector<std::string> placementsFrom(const std::string& output, const fs::path& file) {
  std::vector<std::string> found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("] " + file.string() + " -> ") != std::string::npos) found.push_back(line);
  }
  return found;
}

struct LinkCase {
  std::string linkMode;
  bool deleteSources;
  friend void PrintTo(const LinkCase& value, std::ostream* out) {
    *out << "-u " << value.linkMode << (value.deleteSources ? " -d" : "");
  }
};

std::string caseName(const testing::TestParamInfo<LinkCase>& info) {
  return info.param.linkMode + (info.param.deleteSources ? "_delete" : "");
}

class RunLinksTest : public e2e::E2eTest, public testing::WithParamInterface<LinkCase> {
 protected:
  // Two sets want the bytes of a.bin, a third the bytes that a link from
  // the source to a folder beside it points at.
  RunLinksTest() {
    writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + "</machine>\n<machine name=\"two\">" +
                          romXml("a.bin", a) + "</machine>\n<machine name=\"three\">" + romXml("o.bin", o) +
                          "</machine>\n"));
    writeFile(source / "a.bin", a);
    fs::create_symlink("a.bin", source / "link.bin");
    writeFile(outside / "o.bin", o);
    fs::create_symlink("../outside/o.bin", source / "out.bin");
  }

  // Every wanted file is in the destination with its bytes, and nothing
  // there is a link it should not be.
  void expectComplete(const std::string& context) {
    EXPECT_EQ(infoOf(readFile(destination / "one" / "a.bin")), infoOf(a)) << context;
    EXPECT_EQ(infoOf(readFile(destination / "two" / "a.bin")), infoOf(a)) << context;
    EXPECT_EQ(infoOf(readFile(destination / "three" / "o.bin")), infoOf(o)) << context;
    EXPECT_EQ(linkFaults(destination, GetParam().linkMode == "sym"), "") << context;
    EXPECT_EQ(infoOf(readFile(outside / "o.bin")), infoOf(o)) << context << ": the file outside the source changed";
  }

  std::vector<std::string> options() const {
    std::vector<std::string> options{"-c", "none", "-u", GetParam().linkMode};
    if (GetParam().deleteSources) options.push_back("-d");
    return options;
  }

  fs::path outside = temp / "outside";
  std::string a = patternBytes(1500, 71);
  std::string o = patternBytes(2500, 72);
};

TEST_P(RunLinksTest, ALinkIsCopiedAndNothingDangles) {
  const std::string before = e2e::snapshot(source);
  const auto first = run(options());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  expectComplete("first run\n" + first.output);

  // What a link points to is copied (a -u sym run may link to the file
  // itself instead; a link to the link is caught above).
  const auto fromOutside = placementsFrom(first.output, source / "out.bin");
  EXPECT_FALSE(fromOutside.empty()) << first.output;
  for (const fs::path& link : {source / "link.bin", source / "out.bin"}) {
    for (const std::string& line : placementsFrom(first.output, link)) {
      const bool copied = line.ends_with(" copied");
      const bool linked = GetParam().linkMode == "sym" && line.ends_with(" linked");
      EXPECT_TRUE(copied || linked) << line;
    }
  }
  if (!GetParam().deleteSources) {
    EXPECT_EQ(e2e::snapshot(source), before);
  }

  // In delete mode the second run may meet a source link whose target the
  // first one used up; it may say so, but must not spoil the destination.
  const auto second = run(options());
  EXPECT_TRUE(second.exitCode == 0 || second.exitCode == 4) << second.exitCode << "\n" << second.output;
  expectComplete("second run\n" + second.output);
  if (!GetParam().deleteSources) {
    EXPECT_EQ(e2e::snapshot(source), before);
  }
}

INSTANTIATE_TEST_SUITE_P(LinkModes, RunLinksTest,
                         testing::Values(LinkCase{"none", false}, LinkCase{"none", true}, LinkCase{"hard", false},
                                         LinkCase{"hard", true}, LinkCase{"sym", false}, LinkCase{"sym", true}),
                         caseName);

// A -u sym run leaves links to the source in the destination; a later
// delete-mode run must not take them for copies and remove their targets.
class RunLinksLeftTest : public e2e::E2eTest {};

TEST_F(RunLinksLeftTest, LinksOfAnEarlierRunAreReplacedByRealFiles) {
  const std::string a = patternBytes(1200, 81);
  const std::string b = patternBytes(2200, 82);
  const std::string c = patternBytes(3200, 83);
  writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", a) + romXml("b.bin", b) +
                        "</machine>\n<machine name=\"two\">" + romXml("c.bin", c) + "</machine>\n"));
  writeFile(source / "a.bin", a);
  writeFile(source / "b.bin", b);
  writeFile(source / "c.bin", c);

  const auto linking = run({"-c", "none", "-u", "sym"});
  ASSERT_EQ(linking.exitCode, 0) << linking.output;
  ASSERT_TRUE(fs::is_symlink(destination / "one" / "a.bin")) << linking.output;

  const auto moving = run({"-c", "none", "-d"});
  EXPECT_EQ(moving.exitCode, 0) << moving.output;
  EXPECT_EQ(linkFaults(destination, true), "") << moving.output;
  const std::vector<std::pair<fs::path, std::string>> wanted{
      {destination / "one" / "a.bin", a}, {destination / "one" / "b.bin", b}, {destination / "two" / "c.bin", c}};
  for (const auto& [file, bytes] : wanted) {
    EXPECT_FALSE(fs::is_symlink(file)) << file << "\n" << moving.output;
    EXPECT_EQ(infoOf(readFile(file)), infoOf(bytes)) << file << "\n" << moving.output;
  }
}

}  // namespace
