#include "archive/ArchiveEntryChd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"
#include "archive/ArchiveType.h"

namespace fs = std::filesystem;
using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

const std::string digest = "0123456789abcdef00112233445566778899aabb";

// A 128-byte (or shorter) CHD header of `version` with the digest above at
// byte `offset` and a different digest at the other offsets.
std::string handMadeHeader(std::uint32_t version, std::size_t offset, std::size_t length = 128) {
  std::string header(128, '\0');
  header.replace(0, 8, "MComprHD");
  header[11] = static_cast<char>(length);
  for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<char>(version >> (24 - 8 * i));
  for (std::size_t other : {48, 64, 80, 84, 104}) {
    for (std::size_t i = 0; i < 20 && other + i < 128; ++i) header[other + i] = '\x77';
  }
  for (std::size_t i = 0; i < 20; ++i) header[offset + i] = static_cast<char>(std::stoi(digest.substr(2 * i, 2), nullptr, 16));
  return header.substr(0, length);
}

struct HeaderCase {
  const char* name;
  std::string contents;
  std::string sha1;
};

TEST(ArchiveEntryChd, HandMadeHeaders) {
  const std::vector<HeaderCase> cases = {
      {"version 3 at byte 80", handMadeHeader(3, 80), digest},
      {"version 4 at byte 48", handMadeHeader(4, 48), digest},
      {"version 5 at byte 84", handMadeHeader(5, 84), digest},
      {"version 5 followed by data", handMadeHeader(5, 84) + std::string(1000, 'x'), digest},
      {"version 2", handMadeHeader(2, 80), ""},
      {"version 6", handMadeHeader(6, 84), ""},
      {"127 bytes", handMadeHeader(5, 84).substr(0, 127), ""},
      {"other signature", "MComprHX" + handMadeHeader(5, 84).substr(8), ""},
      {"empty file", "", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    testing_support::writeFile(dir / "image.chd", c.contents);
    ArchiveEntryChd entry(dir / "image.chd");
    EXPECT_EQ(entry.getSHA1(), c.sha1) << c.name;
    EXPECT_EQ(entry.getSize(), 0u) << c.name;
    EXPECT_EQ(entry.getCRC32(), 0u) << c.name;
    EXPECT_EQ(entry.getSizeString(), "") << c.name;
    EXPECT_EQ(entry.getCRC32String(), "") << c.name;
    EXPECT_EQ(entry.getType(), ArchiveType::Chd) << c.name;
    EXPECT_EQ(entry.getArchivePath(), "") << c.name;
    EXPECT_EQ(entry.getPath(), (dir / "image.chd").string()) << c.name;
  }
}

// A real image made by chdman (version 5): the SHA-1 that chdman reports.
TEST(ArchiveEntryChd, ImageMadeByChdman) {
  TempDir dir;
  testing_support::writeFile(dir / "raw.bin", testing_support::patternBytes(65536, 9));
  const auto made = testing_support::runCommand("chdman createraw -i raw.bin -o disk.chd -hs 4096 -us 512", dir.path());
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const auto info = testing_support::runCommand("chdman info -i disk.chd", dir.path());
  std::smatch match;
  const std::regex versionLine("File Version: *([0-9]+)"), shaLine("\nSHA1: *([0-9a-f]{40})");
  ASSERT_TRUE(std::regex_search(info.output, match, versionLine)) << info.output;
  EXPECT_EQ(match[1].str(), "5");
  ASSERT_TRUE(std::regex_search(info.output, match, shaLine)) << info.output;
  ArchiveEntryChd entry(dir / "disk.chd");
  EXPECT_EQ(entry.getSHA1(), match[1].str());
}

TEST(ArchiveEntryChd, FoundSha1IsCachedMissingOneIsRetried) {
  TempDir dir;
  const fs::path image = dir / "image.chd";
  ArchiveEntryChd entry(image);
  LogCapture log;
  EXPECT_EQ(entry.getSHA1(), "");
  EXPECT_EQ(log.errorCount("can't calculate sha1 of " + image.string()), 1);

  testing_support::writeFile(image, handMadeHeader(2, 80));
  EXPECT_EQ(entry.getSHA1(), "");
  testing_support::writeFile(image, handMadeHeader(4, 48));
  EXPECT_EQ(entry.getSHA1(), digest);
  fs::remove(image);
  EXPECT_EQ(entry.getSHA1(), digest);
  EXPECT_EQ(log.errors().size(), 1u);
}

}  // namespace
