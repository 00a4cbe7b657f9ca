// Entries whose data is damaged while every header is intact: the data
// check finds them, a copy by index refuses them before anything is
// written, a copy as stored keeps their bytes exactly, and the SHA-1 of the
// stored bytes is there for them. What one copy of an entry learnt from the
// data serves every copy of the same load. Zip fixtures come from Python's
// zipfile with bytes flipped in the middle of an entry's stored data.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ArchiveTestSupport.h"
#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveEntryChd.h"
#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveZip.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Python that prints the SHA-1 of one entry's stored bytes.
std::string storedSha1Script(const std::string& zip, const std::string& name) {
  return "import hashlib, struct, zipfile\n"
         "i = zipfile.ZipFile('" + zip + "').getinfo('" + name + "')\n"
         "f = open('" + zip + "', 'rb'); f.seek(i.header_offset + 26)\n"
         "n, e = struct.unpack('<HH', f.read(4)); f.seek(i.header_offset + 30 + n + e)\n"
         "print(hashlib.sha1(f.read(i.compress_size)).hexdigest(), end='')\n";
}

struct DamageCase {
  const char* name;
  const char* method;  // zipfile's constant for bad.bin
};

class DamagedZipTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    // good.bin and bad.bin; then bytes in the middle of bad.bin's stored
    // data are flipped.
    python("import random, struct, zipfile\n"
           "r = random.Random(7)\n"
           "data = bytes(r.getrandbits(8) for _ in range(20000)) + b'text ' * 4000\n"
           "with zipfile.ZipFile('src.zip', 'w') as z:\n"
           "    z.writestr('good.bin', b'good data ' * 300, zipfile.ZIP_DEFLATED)\n"
           "    z.writestr('bad.bin', data, zipfile." + std::string(GetParam().method) + ")\n"
           "i = zipfile.ZipFile('src.zip').getinfo('bad.bin')\n"
           "b = bytearray(open('src.zip', 'rb').read())\n"
           "n, e = struct.unpack_from('<HH', b, i.header_offset + 26)\n"
           "at = i.header_offset + 30 + n + e + i.compress_size // 2\n"
           "for k in range(8): b[at + k] ^= 0xA5\n"
           "open('src.zip', 'wb').write(b)\n");
    zip = dir / "src.zip";
    ArchiveZip archive(zip);
    bad = archive.getEntry("bad.bin")->getIndex();
    good = archive.getEntry("good.bin")->getIndex();
  }

  std::string python(const std::string& script) const { return archive_test::runPython(dir.path(), script); }

  TempDir dir;
  fs::path zip;
  std::uint64_t bad = 0;
  std::uint64_t good = 0;
};

TEST_P(DamagedZipTest, CheckFindsTheDamageAndACopyByIndexRefusesIt) {
  ArchiveZip archive(zip);
  LogCapture log;
  EXPECT_FALSE(archive.getEntryAt(bad)->checkData());
  EXPECT_TRUE(archive.getEntryAt(good)->checkData());
  EXPECT_TRUE(log.errors().empty()) << "the check logs nothing";

  // Into a new target: nothing is made. Into an existing one: it stays as it was.
  EXPECT_FALSE(archive.copyEntries({{good, "good.bin"}, {bad, "bad.bin"}}, dir / "new" / "t.zip", true));
  EXPECT_EQ(log.errorCount("can't copy files from " + zip.string() + " to " + (dir / "new" / "t.zip").string() +
                      ": bad.bin is damaged"),
            1);
  EXPECT_FALSE(fs::exists(dir / "new"));
  makeZip(dir / "old.zip", {{"kept.bin", "kept"}});
  const std::string before = readFile(dir / "old.zip");
  EXPECT_FALSE(archive.copyEntries({{bad, "bad.bin"}}, dir / "old.zip", false));
  EXPECT_EQ(readFile(dir / "old.zip"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "src.zip, old.zip";

  // The sound entry is copied by index.
  EXPECT_TRUE(archive.copyEntries({{good, "good.bin"}}, dir / "old.zip", false));
  EXPECT_EQ(ArchiveZip(dir / "old.zip").getEntry("good.bin")->getSHA1(), archive.getEntryAt(good)->getSHA1());
}

TEST_P(DamagedZipTest, CopyAsStoredKeepsTheStoredBytesOfADamagedEntry) {
  ArchiveZip archive(zip);
  const std::string stored = python(storedSha1Script("src.zip", "bad.bin"));
  ASSERT_EQ(stored.size(), 40u);
  EXPECT_EQ(archive.getEntryAt(bad)->getStoredSHA1(), stored);
  EXPECT_EQ(archive.getEntryAt(good)->getStoredSHA1(), python(storedSha1Script("src.zip", "good.bin")));
  {
    LogCapture log;
    EXPECT_EQ(archive.getEntryAt(bad)->getSHA1(), "");
  }

  ASSERT_TRUE(archive.copyEntriesAsStored({{bad, "kept/bad.bin"}}, dir / "backup" / "b.zip"));
  EXPECT_EQ(python(storedSha1Script("backup/b.zip", "kept/bad.bin")), stored);
  ArchiveZip backup(dir / "backup" / "b.zip");
  const auto copy = backup.getEntry("kept/bad.bin");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getSize(), archive.getEntryAt(bad)->getSize());
  EXPECT_EQ(copy->getStoredSHA1(), stored);
}

INSTANTIATE_TEST_SUITE_P(Methods, DamagedZipTest,
                         ::testing::Values(DamageCase{"deflated", "ZIP_DEFLATED"}, DamageCase{"stored", "ZIP_STORED"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// One read of an entry's data answers the SHA-1 and the check of every copy
// of the load: the zip is moved away after the first read, and the other
// copies still answer.
TEST(EntryDataSharing, OneReadServesTheCopiesOfALoadInEitherOrder) {
  TempDir dir;
  makeZip(dir / "z.zip", {{"a.bin", patternBytes(50000, 3)}, {"b.bin", patternBytes(7000, 4)}});
  ArchiveZip archive(dir / "z.zip");
  const auto a1 = archive.getEntry("a.bin");
  const auto a2 = archive.getEntry("a.bin");
  const auto b1 = archive.getEntry("b.bin");
  const auto b2 = archive.getEntry("b.bin");
  const std::string sha1 = a1->getSHA1();
  ASSERT_TRUE(b1->checkData());
  fs::rename(dir / "z.zip", dir / "elsewhere.zip");
  LogCapture log;
  EXPECT_TRUE(a2->checkData()) << "answered by the SHA-1 pass";
  EXPECT_EQ(a2->getSHA1(), sha1);
  EXPECT_EQ(b2->getSHA1(), sha1Of(patternBytes(7000, 4))) << "answered by the check";
  EXPECT_TRUE(log.errors().empty());
}

TEST(EntryDataSharing, EntriesOfOneZipReadOnSeveralThreadsAtOnce) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i) files.emplace_back("f" + std::to_string(i), patternBytes(20000 + 997 * i, 100 + i));
  makeZip(dir / "many.zip", files);
  ArchiveZip archive(dir / "many.zip");
  const auto entries = archive.getEntries();
  std::vector<std::string> digests(entries.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < entries.size(); i += 2) digests[i] = entries[i]->getSHA1();
      for (const auto& entry : entries) EXPECT_TRUE(entry->checkData());
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(digests[i], sha1Of(files[i].second)) << files[i].first;
}

TEST(Damaged7z, CheckFindsTheDamageAndCopiesRefuseIt) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  TempDir dir;
  writeFile(dir / "src" / "a.bin", patternBytes(150000, 11));
  writeFile(dir / "src" / "b.bin", patternBytes(3000, 12));
  sevenzip_test::runSevenZip("a -mx0 -ms=off " + shellQuote((dir / "s.7z").string()) + " a.bin b.bin", dir / "src");
  const std::string data = readFile(dir / "s.7z");
  const std::size_t at = data.find(patternBytes(150000, 11).substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  sevenzip_test::flipByte(dir / "s.7z", at + 1000);
  ArchiveBit7z archive(dir / "s.7z");
  const auto a = archive.getEntry("a.bin");
  const auto b = archive.getEntry("b.bin");
  LogCapture log;
  EXPECT_FALSE(a->checkData());
  EXPECT_TRUE(b->checkData());
  EXPECT_TRUE(log.text().empty()) << log.text();
  EXPECT_FALSE(archive.copyEntries({{a->getIndex(), "a.bin"}, {b->getIndex(), "b.bin"}}, dir / "t.7z", true));
  EXPECT_FALSE(fs::exists(dir / "t.7z"));
  EXPECT_FALSE(archive.copyEntriesAsStored({{b->getIndex(), "b.bin"}}, dir / "t.zip"));
  EXPECT_EQ(log.count("can't copy files from " + (dir / "s.7z").string() + " to " + (dir / "t.zip").string()), 1u);
  EXPECT_FALSE(fs::exists(dir / "t.zip"));
  EXPECT_EQ(a->getStoredSHA1(), "");
}

TEST(FileAndChdEntries, CheckAndStoredDigest) {
  TempDir dir;
  writeFile(dir / "rom.bin", "rom data");
  ArchiveEntryFile file(dir / "rom.bin");
  EXPECT_EQ(file.getIndex(), 0u);
  EXPECT_TRUE(file.checkData());
  EXPECT_EQ(file.getStoredSHA1(), "");
  writeFile(dir / "rom.bin", "rom data grown");
  EXPECT_FALSE(file.checkData()) << "no longer the file that was listed";
  fs::remove(dir / "rom.bin");
  EXPECT_FALSE(file.checkData());

  std::string header(128, '\0');
  header.replace(0, 8, "MComprHD");
  header[15] = 5;
  writeFile(dir / "disk.chd", header);
  ArchiveEntryChd chd(dir / "disk.chd");
  EXPECT_EQ(chd.getIndex(), 0u);
  EXPECT_TRUE(chd.checkData());
  EXPECT_EQ(chd.getStoredSHA1(), "");
  writeFile(dir / "short.chd", header.substr(0, 100));
  LogCapture log;
  EXPECT_FALSE(ArchiveEntryChd(dir / "short.chd").checkData());
  EXPECT_FALSE(ArchiveEntryChd(dir / "missing.chd").checkData());
  EXPECT_TRUE(log.errors().empty());
}

}  // namespace
