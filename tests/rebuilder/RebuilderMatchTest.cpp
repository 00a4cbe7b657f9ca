// Source scan and matching: size, CRC-32 and SHA-1 tests, CHD images by
// their header SHA-1, stored archives, whole-archive candidates and partial
// uses.
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace {

class RebuilderMatch : public EngineTest {
 protected:
  // Loads a standard list, makes the Rebuilder with the given settings and
  // prepares views and maps.
  void build(const std::string& machines, SHA1CheckMode mode = SHA1CheckMode::Input,
             int destinationType = ArchiveType::Zip, bool rezip = false) {
    loadDat(mameXml(machines));
    makeRebuilder();
    rebuilder->sha1CheckMode = mode;
    rebuilder->destinationType = destinationType;
    rebuilder->rezip = rezip;
    prepare();
  }

  fs::path setFolder(const std::string& set) const { return destinationDir / "" / set; }
};

const std::string kRomA = patternBytes(1000, 1);
const std::string kRomB = patternBytes(2000, 2);
const std::string kRomC = patternBytes(3000, 3);

TEST_F(RebuilderMatch, WantedSizeWithForeignCrcIsNoMatch) {
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>");
  const std::string foreign = patternBytes(kRomA.size(), 99);  // same size, other bytes
  writeFile(sourceDir / "foreign.bin", foreign);
  analyze(sourceDir / "foreign.bin");
  EXPECT_TRUE(rebuilder->run.matchRecords.empty());
  EXPECT_TRUE(log.contains("[trace] " + (sourceDir / "foreign.bin").string() + " no match"));
}

TEST_F(RebuilderMatch, LooseFileMatchFillsTheRecord) {
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>");
  writeFile(sourceDir / "x.bin", kRomA);
  analyze(sourceDir / "x.bin");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  const MatchRecord& r = rebuilder->run.matchRecords[0];
  EXPECT_EQ(r.machineKey, "g");
  EXPECT_EQ(r.setName, "g");
  EXPECT_EQ(r.itemName, "a.bin");
  EXPECT_EQ(r.sourceArchivePath, "");
  EXPECT_EQ(r.sourceEntryPath, (sourceDir / "x.bin").string());
  EXPECT_EQ(fs::path(r.destinationContainer), setFolder("g").string() + ".zip");
  EXPECT_EQ(fs::path(r.destinationFile), setFolder("g") / "a.bin");
  EXPECT_EQ(r.sha1, hashesOf(kRomA).sha1);
  EXPECT_EQ(r.kind, ArchiveType::File);
  EXPECT_EQ(r.crc32, std::stoul(hashesOf(kRomA).crc, nullptr, 16));
  EXPECT_FALSE(r.duplicate);
  EXPECT_EQ(r.state, RecordState::Absent);
  EXPECT_FALSE(r.done);
  EXPECT_TRUE(log.contains((sourceDir / "x.bin").string() + " 1 match"));
  // A loose file makes no whole-archive test.
  EXPECT_TRUE(rebuilder->run.WholeArchiveCandidates.empty());
  EXPECT_TRUE(rebuilder->run.PartialArchiveUses.empty());
  EXPECT_TRUE(rebuilder->run.sourceArchives.empty());
}

TEST_F(RebuilderMatch, OneEntryForThreeSetsMakesThreeRecordsThenDuplicates) {
  build("<machine name=\"s1\">" + romXml("a.bin", kRomA) + "</machine><machine name=\"s2\">" +
        romXml("b.bin", kRomA) + "</machine><machine name=\"s3\">" + romXml("c.bin", kRomA) + "</machine>");
  makeZip(sourceDir / "one.zip", {{"x.bin", kRomA}});
  analyze(sourceDir / "one.zip");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 3u);
  std::set<std::string> sets;
  for (const auto& r : rebuilder->run.matchRecords) {
    sets.insert(r.setName);
    EXPECT_FALSE(r.duplicate);
    EXPECT_EQ(r.sourceArchivePath, (sourceDir / "one.zip").string());
    EXPECT_EQ(r.sourceEntryPath, "x.bin");
    EXPECT_EQ(r.kind, ArchiveType::Zip);
  }
  EXPECT_EQ(sets, (std::set<std::string>{"s1", "s2", "s3"}));
  EXPECT_TRUE(log.contains((sourceDir / "one.zip").string() + " 3 matches"));
  EXPECT_EQ(rebuilder->run.sourceArchives.count(sourceDir / "one.zip"), 1u);

  writeFile(sourceDir / "again.bin", kRomA);
  analyze(sourceDir / "again.bin");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 6u);
  for (size_t i = 3; i < 6; ++i) EXPECT_TRUE(rebuilder->run.matchRecords[i].duplicate);
}

struct Sha1Case {
  SHA1CheckMode mode;
  bool crcInCheckedSet;  // a second wanted rom shares the CRC-32 with another SHA-1
  bool datSha1Wrong;     // the data file's SHA-1 is not the file's
  bool matched;
  bool sha1Filled;
};

TEST_F(RebuilderMatch, Sha1ModesDecideWhetherSha1IsCompared) {
  const Hashes real = hashesOf(kRomA);
  const std::string wrong(40, 'e');
  const Sha1Case cases[] = {
      {SHA1CheckMode::None, false, false, true, false},  {SHA1CheckMode::None, false, true, true, false},
      {SHA1CheckMode::Input, false, false, true, true},  {SHA1CheckMode::Input, false, true, false, false},
      {SHA1CheckMode::Both, false, true, false, false},  {SHA1CheckMode::Output, false, true, true, false},
      {SHA1CheckMode::None, true, false, true, true},    {SHA1CheckMode::None, true, true, false, false},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(kRomA.size());
    std::string machines = "<machine name=\"g\"><rom name=\"a.bin\" size=\"" + size + "\" crc=\"" + real.crc +
                           "\" sha1=\"" + (c.datSha1Wrong ? wrong : real.sha1) + "\"/></machine>";
    if (c.crcInCheckedSet) {
      machines += "<machine name=\"h\"><rom name=\"other.bin\" size=\"" + size + "\" crc=\"" + real.crc +
                  "\" sha1=\"" + std::string(40, 'f') + "\"/></machine>";
    }
    document.reset();
    build(machines, c.mode);
    ASSERT_EQ(rebuilder->Sha1CheckedCrcs.size(), c.crcInCheckedSet ? 1u : 0u);
    writeFile(sourceDir / "x.bin", kRomA);
    analyze(sourceDir / "x.bin");
    const auto records = recordsOf("g");
    ASSERT_EQ(records.size(), c.matched ? 1u : 0u) << "mode " << static_cast<int>(c.mode) << " checked "
                                                   << c.crcInCheckedSet << " wrong " << c.datSha1Wrong;
    EXPECT_TRUE(recordsOf("h").empty());  // its SHA-1 is never the file's
    if (c.matched) {
      EXPECT_EQ(records[0].sha1, c.sha1Filled ? real.sha1 : "");
    }
  }
}

// Two wanted roms share a CRC-32 but not their size: a file matches only
// the rom of its own size, also when the other has no SHA-1 to tell them
// apart, whether it is loose or in an archive.
TEST_F(RebuilderMatch, SharedCrcWithAnotherSizeIsNoMatch) {
  const Hashes real = hashesOf(kRomA);
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine><machine name=\"h\"><rom name=\"b.bin\" size=\"" +
        std::to_string(kRomA.size() + 1000) + "\" crc=\"" + real.crc + "\"/></machine>");
  writeFile(sourceDir / "x.bin", kRomA);
  makeZip(sourceDir / "x.zip", {{"x.bin", kRomA}});
  for (const char* source : {"x.bin", "x.zip"}) {
    SCOPED_TRACE(source);
    rebuilder->run.matchRecords.clear();
    analyze(sourceDir / source);
    EXPECT_EQ(recordsOf("g").size(), 1u);
    EXPECT_TRUE(recordsOf("h").empty());
  }
}

TEST_F(RebuilderMatch, WantedRomWithoutSha1MatchesOnSizeAndCrc) {
  const Hashes real = hashesOf(kRomA);
  build("<machine name=\"g\"><rom name=\"a.bin\" size=\"" + std::to_string(kRomA.size()) + "\" crc=\"" + real.crc +
        "\"/></machine>");
  writeFile(sourceDir / "x.bin", kRomA);
  analyze(sourceDir / "x.bin");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  EXPECT_EQ(rebuilder->run.matchRecords[0].sha1, "");
}

TEST_F(RebuilderMatch, ChdMatchesByHeaderSha1InEveryMode) {
  const std::string sha1 = makeChd(temp / "disk.chd", patternBytes(4096, 7));
  for (SHA1CheckMode mode : {SHA1CheckMode::None, SHA1CheckMode::Input, SHA1CheckMode::Output, SHA1CheckMode::Both}) {
    document.reset();
    build("<machine name=\"g\"><disk name=\"hd\" sha1=\"" + sha1 + "\"/></machine>", mode);
    fs::copy_file(temp / "disk.chd", sourceDir / "some.chd", fs::copy_options::overwrite_existing);
    analyze(sourceDir / "some.chd");
    ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u) << static_cast<int>(mode);
    const MatchRecord& r = rebuilder->run.matchRecords[0];
    EXPECT_EQ(r.kind, ArchiveType::Chd);
    EXPECT_EQ(r.itemName, "hd.chd");
    EXPECT_EQ(r.sha1, sha1);
    EXPECT_EQ(r.crc32, 0u);
    EXPECT_EQ(r.destinationContainer, "");
    EXPECT_EQ(fs::path(r.destinationFile), setFolder("g") / "hd.chd");
    EXPECT_EQ(r.sourceArchivePath, "");
  }
}

TEST_F(RebuilderMatch, ZipInsideZipIsUnpackedAndReadAgain) {
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + romXml("b.bin", kRomB) + "</machine>");
  makeZip(temp / "inner.zip", {{"a.bin", kRomA}});
  writeFile(temp / "b", kRomB);
  makeZipOfFiles(sourceDir / "outer.zip", {{"inner.zip", temp / "inner.zip"}, {"sub/b.bin", temp / "b"}});
  analyze(sourceDir / "outer.zip");

  const auto records = recordsOf("g");
  ASSERT_EQ(records.size(), 2u);
  const MatchRecord* nested = nullptr;
  for (const auto& r : records) {
    EXPECT_NE(r.sourceEntryPath, "inner.zip");  // the stored archive itself is never matched
    if (r.itemName == "a.bin") nested = &r;
  }
  ASSERT_NE(nested, nullptr);
  const fs::path copy = nested->sourceArchivePath;
  EXPECT_EQ(copy.filename(), "inner.zip");
  EXPECT_EQ(copy.parent_path().parent_path(), tempBase / "_rebuilder_");
  EXPECT_EQ(copy.parent_path().filename().string().substr(0, 5), "outer");
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(nested->sourceEntryPath, "a.bin");
  // Both containers stay open for the writing phase.
  EXPECT_EQ(rebuilder->run.sourceArchives.count(sourceDir / "outer.zip"), 1u);
  EXPECT_EQ(rebuilder->run.sourceArchives.count(copy), 1u);
}

TEST_F(RebuilderMatch, ChdInside7zIsUnpackedAndMatched) {
  const std::string chd = makeChd(temp / "disk.chd", patternBytes(4096, 8));
  build("<machine name=\"g\"><disk name=\"hd\" sha1=\"" + chd + "\"/></machine>");
  make7z(sourceDir / "disks.7z", {{"hd.chd", testing_support::readFile(temp / "disk.chd")}});
  analyze(sourceDir / "disks.7z");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  const MatchRecord& r = rebuilder->run.matchRecords[0];
  EXPECT_EQ(r.kind, ArchiveType::Chd);
  EXPECT_EQ(r.sourceArchivePath, "");
  const fs::path copy = r.sourceEntryPath;
  EXPECT_EQ(copy.filename(), "hd.chd");
  EXPECT_EQ(copy.parent_path().parent_path(), tempBase / "_rebuilder_");
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(RebuilderMatch, ArchiveNamedEntryWithoutSignatureIsDropped) {
  // The fake archives hold exactly a wanted rom's bytes: they must still not
  // be matched, as the stored entry is never a file of its own.
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + romXml("s.bin", "ab") + "</machine>");
  makeZip(sourceDir / "src.zip", {{"fake.zip", kRomA}, {"short.7z", "ab"}, {"c.bin", kRomC}});
  analyze(sourceDir / "src.zip");
  EXPECT_TRUE(rebuilder->run.matchRecords.empty());
  EXPECT_FALSE(log.contains("[error]"));
  EXPECT_TRUE(log.contains((sourceDir / "src.zip").string() + " no match"));
}

struct CandidateCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> files;  // zip contents
  bool whole;
};

TEST_F(RebuilderMatch, WholeArchiveCandidateAndPartialUse) {
  const CandidateCase cases[] = {
      {"exact", {{"a.bin", kRomA}, {"b.bin", kRomB}}, true},
      {"one more file", {{"a.bin", kRomA}, {"b.bin", kRomB}, {"readme.txt", "hello"}}, false},
      {"other name", {{"a.bin", kRomA}, {"renamed.bin", kRomB}}, false},
      {"missing rom", {{"a.bin", kRomA}}, false},
  };
  for (const auto& c : cases) {
    document.reset();
    build("<machine name=\"g\">" + romXml("a.bin", kRomA) + romXml("b.bin", kRomB) + "</machine>");
    const fs::path zip = sourceDir / "g.zip";
    fs::remove(zip);
    makeZip(zip, c.files);
    analyze(zip);
    const std::string source = zip.string();
    if (c.whole) {
      ASSERT_EQ(rebuilder->run.WholeArchiveCandidates.count(source), 1u) << c.label;
      const auto& pairs = rebuilder->run.WholeArchiveCandidates.at(source);
      ASSERT_EQ(pairs.size(), 1u);
      EXPECT_EQ(pairs[0].first, zip);
      EXPECT_EQ(pairs[0].second, fs::path(setFolder("g").string() + ".zip"));
      EXPECT_EQ(rebuilder->run.WholeArchiveNames.at("g"), source);
      EXPECT_TRUE(rebuilder->run.PartialArchiveUses.empty()) << c.label;
    } else {
      EXPECT_TRUE(rebuilder->run.WholeArchiveCandidates.empty()) << c.label;
      EXPECT_TRUE(rebuilder->run.WholeArchiveNames.empty()) << c.label;
      ASSERT_EQ(rebuilder->run.PartialArchiveUses.count(source), 1u) << c.label;
      EXPECT_EQ(rebuilder->run.PartialArchiveUses.at(source), (std::vector<std::string>{"g"})) << c.label;
    }
  }
}

TEST_F(RebuilderMatch, SubfolderNamesCompareSeparatorBlind) {
  loadDat(mameXml("<machine name=\"p\">" + romXml("p.bin", kRomA) + "</machine><machine name=\"c\" cloneof=\"p\">" +
                  romXml("c.bin", kRomB) + "</machine>"));
  makeRebuilder();
  rebuilder->mergeMode = MergeMode::Full;
  prepare();
  makeZip(sourceDir / "p.zip", {{"p.bin", kRomA}, {"c\\c.bin", kRomB}});
  analyze(sourceDir / "p.zip");
  EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.count((sourceDir / "p.zip").string()), 1u);
  const auto records = recordsOf("p");
  ASSERT_EQ(records.size(), 2u);
}

struct NoCandidateCase {
  std::string label;
  int destinationType;
  bool rezip;
  bool sevenZipSource;
};

TEST_F(RebuilderMatch, NoCandidatesForOtherFormatsPlainOutputAndRezip) {
  const NoCandidateCase cases[] = {
      {"7z source, zip output", ArchiveType::Zip, false, true},
      {"zip source, 7z output", ArchiveType::SevenZip, false, false},
      {"plain output", ArchiveType::None, false, false},
      {"rezip", ArchiveType::Zip, true, false},
  };
  for (const auto& c : cases) {
    document.reset();
    build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>", SHA1CheckMode::Input, c.destinationType,
          c.rezip);
    const fs::path archive = sourceDir / (c.sevenZipSource ? "g.7z" : "g.zip");
    fs::remove(archive);
    if (c.sevenZipSource) {
      make7z(archive, {{"a.bin", kRomA}});
    } else {
      makeZip(archive, {{"a.bin", kRomA}});
    }
    analyze(archive);
    EXPECT_EQ(recordsOf("g").size(), 1u) << c.label;
    EXPECT_TRUE(rebuilder->run.WholeArchiveCandidates.empty()) << c.label;
    EXPECT_TRUE(rebuilder->run.PartialArchiveUses.empty()) << c.label;
  }
  // ...while a 7z source with 7z output is a candidate.
  document.reset();
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>", SHA1CheckMode::Input, ArchiveType::SevenZip);
  analyze(sourceDir / "g.7z");
  EXPECT_EQ(rebuilder->run.WholeArchiveCandidates.count((sourceDir / "g.7z").string()), 1u);
}

TEST_F(RebuilderMatch, PlainOutputContainerIsTheSetFolder) {
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>", SHA1CheckMode::Input, ArchiveType::None);
  writeFile(sourceDir / "a.bin", kRomA);
  analyze(sourceDir / "a.bin");
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  EXPECT_EQ(fs::path(rebuilder->run.matchRecords[0].destinationContainer), setFolder("g"));
}

TEST_F(RebuilderMatch, ItemNamesLeadingOutsideAreSkipped) {
  build("<machine name=\"g\">" + romXml("../../evil.bin", kRomA) + romXml("/abs.bin", kRomB) +
        romXml("ok/sub.bin", kRomC) + "</machine>");
  writeFile(sourceDir / "a.bin", kRomA);
  writeFile(sourceDir / "b.bin", kRomB);
  writeFile(sourceDir / "c.bin", kRomC);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) analyze(sourceDir / name);
  ASSERT_EQ(rebuilder->run.matchRecords.size(), 1u);
  EXPECT_EQ(rebuilder->run.matchRecords[0].itemName, "ok/sub.bin");
  EXPECT_EQ(log.count("leads outside the destination, skipped"), 2u);
}

// Names are checked as they will be stored: a backslash separates folders
// in a container, and a name must end in a file name.
TEST_F(RebuilderMatch, ItemNamesAreCheckedAsStored) {
  struct Case {
    const char* name;
    const char* message;  // empty: the name is usable
  };
  const Case cases[] = {
      {"..\\..\\UP", "leads outside the destination, skipped"},
      {"\\tmp\\ABS", "leads outside the destination, skipped"},
      {"sub\\..\\..\\x", "leads outside the destination, skipped"},
      {"a/", "is no valid name, skipped"},
      {"a\\", "is no valid name, skipped"},
      {"sub/..", "leads outside the destination, skipped"},
      {"sub\\ok.bin", ""},
  };
  for (const Case& c : cases) {
    document.reset();
    build("<machine name=\"g\">" + romXml(c.name, kRomA) + "</machine>");
    writeFile(sourceDir / "a.bin", kRomA);
    analyze(sourceDir / "a.bin");
    const std::string expected = (setFolder("g") / c.name).string() + " " + c.message;
    if (*c.message == '\0') {
      EXPECT_EQ(rebuilder->run.matchRecords.size(), 1u) << c.name;
    } else {
      EXPECT_TRUE(rebuilder->run.matchRecords.empty()) << c.name;
      EXPECT_TRUE(log.contains(expected)) << c.name << "\n" << log.text();
    }
  }
}

TEST_F(RebuilderMatch, CancelledScanRecordsNothingMore) {
  struct Cancelled : CancelHandler {
    bool isCancelled() override { return true; }
  };
  build("<machine name=\"g\">" + romXml("a.bin", kRomA) + "</machine>");
  rebuilder->cancelHandler = std::make_shared<Cancelled>();
  makeZip(sourceDir / "g.zip", {{"a.bin", kRomA}});
  analyze(sourceDir / "g.zip");
  EXPECT_TRUE(rebuilder->run.matchRecords.empty());
}

}  // namespace
