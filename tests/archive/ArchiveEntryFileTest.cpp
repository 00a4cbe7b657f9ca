#include "archive/ArchiveEntryFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"
#include "archive/ArchiveType.h"

namespace fs = std::filesystem;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr const char* emptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST(ArchiveEntryFile, EmptyFile) {
  TempDir dir;
  writeFile(dir / "empty.bin", "");
  ArchiveEntryFile entry(dir / "empty.bin");
  EXPECT_EQ(entry.getSize(), 0u);
  EXPECT_EQ(entry.getSizeString(), "0");
  EXPECT_EQ(entry.getCRC32(), 0u);
  EXPECT_EQ(entry.getCRC32String(), "00000000");
  EXPECT_EQ(entry.getSHA1(), emptySha1);
  EXPECT_EQ(entry.getType(), ArchiveType::File);
  EXPECT_EQ(entry.getArchivePath(), "");
  EXPECT_EQ(entry.getPath(), (dir / "empty.bin").string());
}

TEST(ArchiveEntryFile, KnownCheckValues) {
  TempDir dir;
  writeFile(dir / "digits.txt", "123456789");
  ArchiveEntryFile entry(dir / "digits.txt");
  EXPECT_EQ(entry.getSize(), 9u);
  EXPECT_EQ(entry.getSizeString(), "9");
  EXPECT_EQ(entry.getCRC32(), 0xcbf43926u);
  EXPECT_EQ(entry.getCRC32String(), "cbf43926");
  EXPECT_EQ(entry.getSHA1(), "f7c3bc1d808e04732adf679965ccc34ca7ae3441");
}

// A file of more than one 8 MiB chunk against Python's zlib and hashlib.
TEST(ArchiveEntryFile, LargeFileMatchesPython) {
  TempDir dir;
  writeFile(dir / "big.bin", testing_support::patternBytes(8388608 + 4099, 5));
  const std::string expected = archive_test::runPython(dir.path(), R"(
import hashlib, zlib
data = open('big.bin', 'rb').read()
print('%08x %s' % (zlib.crc32(data), hashlib.sha1(data).hexdigest()))
)");
  ArchiveEntryFile entry(dir / "big.bin");
  EXPECT_EQ(entry.getCRC32String() + " " + entry.getSHA1(), expected.substr(0, 49));
}

// The CRC text as the first call computes the CRC-32 and caches it: later
// calls do not read the file again.
TEST(ArchiveEntryFile, HashesAreComputedOnceAndCached) {
  TempDir dir;
  writeFile(dir / "a.bin", "abc");
  ArchiveEntryFile entry(dir / "a.bin");
  EXPECT_EQ(entry.getCRC32String(), "352441c2");
  EXPECT_EQ(entry.getSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  fs::remove(dir / "a.bin");
  LogCapture log;
  EXPECT_EQ(entry.getCRC32(), 0x352441c2u);
  EXPECT_EQ(entry.getSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_TRUE(log.errors().empty());
}

// The size is taken once; hashes cover exactly that many bytes.
TEST(ArchiveEntryFile, HashesCoverTheSizeFoundAtConstruction) {
  TempDir dir;
  writeFile(dir / "grow.bin", "abc");
  ArchiveEntryFile entry(dir / "grow.bin");
  writeFile(dir / "grow.bin", "abcdefgh");
  EXPECT_EQ(entry.getSize(), 3u);
  EXPECT_EQ(entry.getCRC32String(), "352441c2");
  EXPECT_EQ(entry.getSHA1(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ArchiveEntryFile, MissingFileIsReportedAndRetried) {
  TempDir dir;
  const fs::path missing = dir / "missing.bin";
  LogCapture log;
  ArchiveEntryFile entry(missing);
  EXPECT_EQ(log.errorCount("can't determine file size of " + missing.string()), 1);
  EXPECT_EQ(entry.getSize(), 0u);
  EXPECT_EQ(entry.getCRC32(), 0u);
  EXPECT_EQ(entry.getCRC32(), 0u);
  EXPECT_EQ(log.errorCount("can't calculate crc32 of " + missing.string()), 2);
  EXPECT_EQ(entry.getSHA1(), "");
  EXPECT_EQ(entry.getSHA1(), "");
  EXPECT_EQ(log.errorCount("can't calculate sha1 of " + missing.string()), 2);

  // Once the file can be read, the next call computes the CRC-32 (over the
  // size found at construction: nothing).
  writeFile(missing, "abc");
  EXPECT_EQ(entry.getCRC32String(), "00000000");
  EXPECT_EQ(entry.getSHA1(), emptySha1);
}

}  // namespace
