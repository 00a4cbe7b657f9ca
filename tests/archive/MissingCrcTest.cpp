// Entries whose listing gives no CRC-32 (tar archives read through 7-Zip,
// rar archives that store BLAKE2 checksums instead): their CRC-32 is
// computed from their data on first request, by the same test run that
// gives their SHA-1, once for all copies of the load.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class MissingCrcTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded"; }

  // A tar of a.bin, b.txt, an empty file and sub/c.dat, made by 7-Zip's tool.
  fs::path makeTar() {
    writeFile(dir / "src" / "a.bin", patternBytes(150000, 31));
    writeFile(dir / "src" / "b.txt", "some text");
    writeFile(dir / "src" / "empty", "");
    writeFile(dir / "src" / "sub" / "c.dat", patternBytes(3000, 32));
    sevenzip_test::runSevenZip("a -ttar " + shellQuote((dir / "t.tar").string()) + " a.bin b.txt empty sub", dir / "src");
    return dir / "t.tar";
  }

  TempDir dir;
};

TEST_F(MissingCrcTest, TarItemsGetTheCrcOfTheirData) {
  ArchiveBit7z archive(makeTar());
  for (const char* name : {"a.bin", "b.txt", "sub/c.dat", "empty"}) {
    SCOPED_TRACE(name);
    const auto entry = archive.getEntry(name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getCRC32String(), crcOfFile(dir / "src" / name));
    EXPECT_EQ(entry->getSHA1(), sha1OfFile(dir / "src" / name));
  }
}

// One test run gives both hashes, whichever is asked for first, and serves
// every copy of the load: the archive is moved away after the first request.
TEST_F(MissingCrcTest, OneRunGivesCrcAndSha1ToEveryCopy) {
  const fs::path tar = makeTar();
  ArchiveBit7z archive(tar);
  const auto crcFirst = archive.getEntry("a.bin");
  const auto crcLater = archive.getEntry("a.bin");
  const auto sha1First = archive.getEntry("sub/c.dat");
  const auto sha1Later = archive.getEntry("sub/c.dat");
  const auto empty = archive.getEntry("empty");
  const std::uint32_t crc = crcFirst->getCRC32();
  const std::string sha1 = sha1First->getSHA1();
  fs::rename(tar, dir / "gone.tar");
  LogCapture log;
  EXPECT_EQ(crcLater->getCRC32(), crc);
  EXPECT_EQ(crcLater->getSHA1(), sha1OfFile(dir / "src" / "a.bin"));
  EXPECT_EQ(sha1Later->getCRC32String(), crcOfFile(dir / "src" / "sub" / "c.dat"));
  EXPECT_EQ(sha1Later->getSHA1(), sha1);
  EXPECT_TRUE(sha1Later->checkData());
  EXPECT_EQ(empty->getCRC32String(), "00000000") << "an empty item is not read";
  EXPECT_TRUE(log.text().empty()) << log.text();
}

TEST_F(MissingCrcTest, UnreadableDataGivesNoCrcAndIsTriedAgain) {
  const fs::path tar = makeTar();
  ArchiveBit7z archive(tar);
  const auto entry = archive.getEntry("b.txt");
  fs::rename(tar, dir / "gone.tar");
  LogCapture log;
  EXPECT_EQ(entry->getCRC32(), 0u);
  const std::string message = "can't calculate crc32 of b.txt in: " + tar.string();
  EXPECT_EQ(log.count(message), 1u) << log.text();
  fs::rename(dir / "gone.tar", tar);
  EXPECT_EQ(entry->getCRC32String(), crcOfFile(dir / "src" / "b.txt"));
  EXPECT_EQ(log.count(message), 1u);
}

TEST_F(MissingCrcTest, RarWithBlake2ChecksumsGetsTheCrcOfItsData) {
  const auto fixtures = sevenzip_test::rarFixtures();
  const fs::path rar = dir / "blake2.rar";
  fs::copy_file(fixtures / "test_read_format_rar5_blake2.rar", rar);
  ArchiveBit7z archive(rar);
  const auto entries = archive.getEntries();
  ASSERT_FALSE(entries.empty());
  int files = 0;
  for (const auto& entry : entries) {
    if (entry->getSize() == 0) continue;
    ++files;
    SCOPED_TRACE(entry->getPath());
    const fs::path out = dir / "out" / std::to_string(files);
    ASSERT_TRUE(archive.decompressFile({entry->getPath(), out}));
    const std::string crc = entry->getCRC32String();
    EXPECT_EQ(crc, crcOfFile(out));
    EXPECT_NE(crc, "00000000");
    EXPECT_EQ(entry->getSHA1(), sha1OfFile(out));
  }
  EXPECT_GT(files, 0);
}

}  // namespace
