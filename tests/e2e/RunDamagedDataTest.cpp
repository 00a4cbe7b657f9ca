// Runs over source zips that cannot be taken at their word: a zip with two
// entries of one name (the entry matched is the one read, and delete mode
// leaves such an archive alone), and a zip whose deflated data is spoiled
// while its headers still carry the right CRC-32 (the entry is never
// written, and no intact copy elsewhere is removed on its account).
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// A "rom" element that gives only size and CRC-32.
std::string romXmlWithoutSha1(const std::string& name, const std::string& bytes) {
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(bytes.size()) + "\" crc=\"" + crcOf(bytes) + "\"/>";
}

// Bytes that deflate well, so that a zip holds them really compressed.
std::string compressibleBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>('a' + generator() % 4);
  return out;
}

// The set's file as the destination holds it: a zip entry or a plain file;
// nothing (size 0) when it is absent.
e2e::EntryInfo writtenInfo(const fs::path& destination, const std::string& compress, const std::string& set,
                           const std::string& name) {
  if (compress == "none") {
    const fs::path file = destination / set / name;
    return fs::exists(file) ? infoOf(readFile(file)) : e2e::EntryInfo{};
  }
  const fs::path zip = destination / (set + ".zip");
  if (!fs::exists(zip)) return {};
  const Listing listing = e2e::listZip(zip);
  return listing.count(name) ? listing.at(name) : e2e::EntryInfo{};
}

struct OutputCase {
  std::string compress;
  bool deleteSources;
  friend void PrintTo(const OutputCase& value, std::ostream* out) {
    *out << "-c " << value.compress << (value.deleteSources ? " -d" : "");
  }
};

std::string outputCaseName(const testing::TestParamInfo<OutputCase>& info) {
  return info.param.compress + (info.param.deleteSources ? "_delete" : "");
}

// A zip made by Python's zipfile with two entries "a.bin"; the data file
// wants the second one's bytes.
class RunTwoEntriesOfOneNameTest : public e2e::E2eTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(RunTwoEntriesOfOneNameTest, TheMatchedEntryIsWrittenAndTheArchiveLeftAlone) {
  const std::string first = patternBytes(1000, 51);
  const std::string second = patternBytes(1300, 52);
  writeDat(e2e::mameXml("<machine name=\"one\">" + romXml("a.bin", second) + "</machine>\n"));
  const fs::path zip = source / "dup.zip";
  e2e::makeZip(zip, {{"a.bin", first}, {"a.bin", second}});
  ASSERT_EQ(e2e::zipEntryNames(zip), (std::vector<std::string>{"a.bin", "a.bin"}));
  const std::string before = readFile(zip);

  std::vector<std::string> options{"-c", GetParam().compress};
  if (GetParam().deleteSources) options.push_back("-d");
  const auto result = run(options);
  if (!GetParam().deleteSources) {
    EXPECT_EQ(result.exitCode, 0) << result.output;
  }

  EXPECT_EQ(writtenInfo(destination, GetParam().compress, "one", "a.bin"), infoOf(second)) << result.output;
  EXPECT_EQ(e2e::archiveFaults(destination), "") << result.output;
  if (GetParam().compress != "none") {
    EXPECT_EQ(e2e::zipEntryNames(destination / "one.zip"), std::vector<std::string>{"a.bin"});
  }
  EXPECT_EQ(infoOf(readFile(zip)), infoOf(before)) << result.output;
  if (GetParam().deleteSources) {
    EXPECT_EQ(e2e::countOf(result.output, zip.string() + " holds two entries named a.bin, left as it is"), 1u)
        << result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunTwoEntriesOfOneNameTest,
                         testing::Values(OutputCase{"zip", false}, OutputCase{"zip", true},
                                         OutputCase{"none", false}, OutputCase{"none", true}),
                         outputCaseName);

struct DamageCase {
  std::string compress;
  bool withSha1;  // the data file gives SHA-1s, and the run is told to check none
  bool deleteSources;
  friend void PrintTo(const DamageCase& value, std::ostream* out) {
    *out << "-c " << value.compress << (value.withSha1 ? " -s none" : " (no sha1 in the data file)")
         << (value.deleteSources ? " -d" : "");
  }
};

std::string damageCaseName(const testing::TestParamInfo<DamageCase>& info) {
  return info.param.compress + (info.param.withSha1 ? "_sha1none" : "_nosha1") +
         (info.param.deleteSources ? "_delete" : "");
}

// bad.zip holds the set exactly (a whole-archive copy for zip output), its
// a.bin spoiled; spare.zip holds an intact a.bin beside a file nobody wants.
class RunDamagedEntryTest : public e2e::E2eTest, public testing::WithParamInterface<DamageCase> {
 protected:
  RunDamagedEntryTest() {
    const bool sha1 = GetParam().withSha1;
    writeDat(e2e::mameXml("<machine name=\"one\">" + (sha1 ? romXml("a.bin", a) : romXmlWithoutSha1("a.bin", a)) +
                          (sha1 ? romXml("b.bin", b) : romXmlWithoutSha1("b.bin", b)) + "</machine>\n"));
    e2e::makeZip(bad, {{"a.bin", a}, {"b.bin", b}});
    e2e::spoilZipEntry(bad, "a.bin");
    e2e::makeZip(spare, {{"a.bin", a}, {"notes.txt", "spare"}});
  }

  std::vector<std::string> options() const {
    std::vector<std::string> options{"-c", GetParam().compress};
    if (GetParam().withSha1) {
      options.push_back("-s");
      options.push_back("none");
    }
    if (GetParam().deleteSources) options.push_back("-d");
    return options;
  }

  // The damaged data is nowhere in the destination: the intact a.bin of
  // spare.zip is written in its place.
  void expectNothingSpoiledOrLost(const std::string& output) {
    EXPECT_EQ(e2e::archiveFaults(destination), "") << output;
    EXPECT_EQ(writtenInfo(destination, GetParam().compress, "one", "a.bin"), infoOf(a)) << output;
    EXPECT_EQ(writtenInfo(destination, GetParam().compress, "one", "b.bin"), infoOf(b)) << output;
  }

  std::string a = compressibleBytes(40000, 61);
  std::string b = compressibleBytes(30000, 62);
  fs::path bad = source / "bad.zip";
  fs::path spare = source / "spare.zip";
};

TEST_P(RunDamagedEntryTest, ADamagedEntryIsNeverWritten) {
  ASSERT_NE(e2e::archiveFaults(bad), "") << "the fixture is not damaged";
  // A sound copy filled the set: everything asked for was done.
  const auto first = run(options());
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find(bad.string() + " a.bin is damaged, skipped"), std::string::npos) << first.output;
  expectNothingSpoiledOrLost("first run\n" + first.output);

  const auto second = run(options());
  expectNothingSpoiledOrLost("second run\n" + second.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunDamagedEntryTest,
                         testing::Values(DamageCase{"zip", true, false}, DamageCase{"zip", true, true},
                                         DamageCase{"zip", false, false}, DamageCase{"zip", false, true},
                                         DamageCase{"none", true, false}, DamageCase{"none", true, true},
                                         DamageCase{"none", false, false}, DamageCase{"none", false, true}),
                         damageCaseName);

}  // namespace
