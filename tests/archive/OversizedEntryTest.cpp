// Entries that give more bytes than their listing claims (a "zip bomb":
// headers that say 1,000 bytes over data that inflates to 64 MiB). Every way
// of reading such an entry stops after the listed size plus one byte, calls
// the entry damaged and writes nothing beyond its listed size.
//
// No 7z fixture of this kind can be made: the 7z format lists the unpacked
// size of every solid block and of every file in its headers, and 7-Zip's
// decoder writes each file exactly its listed size (a patched smaller size
// gives a CRC or data error, never more data). The 7-Zip layer's limit is
// therefore tested through 7-Zip's gzip handler, which lists the size the
// trailer claims and decodes to the stream's end, and the rar path through
// a listing that claims less than libarchive decodes.
#include <gtest/gtest.h>

#include <set>

#include "ArchiveTestSupport.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveZip.h"
#include "archive/sevenzip/RarDataReader.h"
#include "archive/sevenzip/SevenZipExtractCallback.h"
#include "archive/sevenzip/SevenZipReader.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t kClaimed = 1000;

// Every file below the folder, relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (!item.is_directory()) names.insert(fs::relative(item.path(), folder).string());
  return names;
}

class OversizedEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    // small.bin, then bomb.bin: 64 MiB of zeros whose local and central
    // headers claim 1,000 bytes with the CRC-32 of the first 1,000, so that
    // only a reader that stops at the size and checks the CRC-32 is fooled.
    archive_test::runPython(dir.path(),
                            "import struct, zipfile, zlib\n"
                            "data = bytes(64 << 20)\n"
                            "with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    z.writestr('small.bin', b'small but sound')\n"
                            "    z.writestr('bomb.bin', data)\n"
                            "b = bytearray(open('bomb.zip', 'rb').read())\n"
                            "crc = zlib.crc32(data[:1000])\n"
                            "with zipfile.ZipFile('bomb.zip') as z: local = z.getinfo('bomb.bin').header_offset\n"
                            "struct.pack_into('<I', b, local + 14, crc)\n"
                            "struct.pack_into('<I', b, local + 22, 1000)\n"
                            "central = b.find(b'PK\\x01\\x02', b.find(b'PK\\x01\\x02') + 4)\n"
                            "assert b[central + 46:central + 54] == b'bomb.bin'\n"
                            "struct.pack_into('<I', b, central + 16, crc)\n"
                            "struct.pack_into('<I', b, central + 24, 1000)\n"
                            "open('bomb.zip', 'wb').write(b)\n");
    bomb = dir / "bomb.zip";
  }

  TempDir dir;
  fs::path bomb;
};

TEST_F(OversizedEntryTest, ZipEntryIsDamagedForEveryReadAndNothingIsWritten) {
  ArchiveZip archive(bomb);
  const auto entry = archive.getEntry("bomb.bin");
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->getSize(), kClaimed);
  const auto index = entry->getIndex();
  const fs::path out = dir / "out";
  const std::string message = "can't decompress file: bomb.bin in: " + bomb.string() + ": Data Error";

  LogCapture log;
  EXPECT_FALSE(archive.decompressFile({"bomb.bin", out / "by-name"}));
  EXPECT_EQ(log.errorCount(message), 1);
  EXPECT_FALSE(archive.decompressEntries({{index, out / "by-index"}}));
  EXPECT_EQ(log.errorCount(message), 2);
  EXPECT_EQ(filesBelow(out), std::set<std::string>{}) << "nothing, not even a temporary file";

  EXPECT_EQ(entry->getSHA1(), "");
  EXPECT_EQ(log.errorCount("can't access: " + bomb.string()), 1);
  EXPECT_FALSE(entry->checkData());
  EXPECT_FALSE(archive.getEntryAt(index)->checkData());
  EXPECT_FALSE(archive.copyEntries({{index, "bomb.bin"}}, dir / "copy.zip", true));
  EXPECT_FALSE(fs::exists(dir / "copy.zip"));

  // The sound entry beside it reads as ever.
  ASSERT_TRUE(archive.decompressFile({"small.bin", out / "small.bin"}));
  EXPECT_EQ(readFile(out / "small.bin"), "small but sound");
  EXPECT_TRUE(archive.getEntry("small.bin")->checkData());
}

// Through 7-Zip's library: the zip above (7-Zip's zip handler stops at the
// listed size itself and calls the rest a data error) and a gzip stream whose
// trailer claims 1,000 bytes (the gzip handler lists that size but decodes
// to the stream's end, so the layer's own limit stops it).
struct SevenZipCase {
  const char* name;
  const char* file;
  bool layerLimit;  // stopped by the layer's limit, not by the library
};

class OversizedSevenZipTest : public OversizedEntryTest, public ::testing::WithParamInterface<SevenZipCase> {};

TEST_P(OversizedSevenZipTest, ItemIsCutAtItsListedSizeAndCountsAsDamaged) {
  archive_test::runPython(dir.path(),
                          "import gzip, struct, zlib\n"
                          "data = bytes(64 << 20)\n"
                          "b = bytearray(gzip.compress(data, mtime=0))\n"
                          "struct.pack_into('<I', b, len(b) - 8, zlib.crc32(data[:1000]))\n"
                          "struct.pack_into('<I', b, len(b) - 4, 1000)\n"
                          "open('bomb.bin.gz', 'wb').write(b)\n");
  const fs::path file = dir / GetParam().file;
  ArchiveBit7z archive(file);
  std::shared_ptr<ArchiveEntry> entry;
  for (const auto& listed : archive.getEntries())
    if (listed->getSize() == kClaimed) entry = listed;
  ASSERT_TRUE(entry);
  LogCapture log;
  const fs::path out = dir / "out";
  EXPECT_FALSE(archive.decompressFile({entry->getPath(), out / "x"}));
  EXPECT_EQ(log.count("can't extract files from: " + file.string()), 1u) << log.text();
  if (GetParam().layerLimit) {
    EXPECT_EQ(log.count("can't extract files from: " + file.string() + ": Data Error"), 1u) << log.text();
  }
  EXPECT_FALSE(archive.decompressEntries({{entry->getIndex(), out / "x"}}));
  EXPECT_EQ(filesBelow(out), std::set<std::string>{}) << "nothing, not even a temporary file";
  EXPECT_EQ(entry->getSHA1(), "");
  EXPECT_FALSE(entry->checkData());

  // A test run hands the hook no byte beyond the listed size.
  SevenZipReader reader(file);
  std::uint64_t bytes = 0;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t size) {
    if (event == rawDataEvent::Data) bytes += size;
  });
  try {
    reader.testItems({static_cast<std::uint32_t>(entry->getIndex())});
    FAIL() << "the oversized item passed its test";
  } catch (const SevenZipError& error) {
    if (GetParam().layerLimit) {
      EXPECT_STREQ(error.what(), "Data Error");
      EXPECT_EQ(error.code(), kOversizedItem);
    }
  }
  EXPECT_LE(bytes, kClaimed);
}

INSTANTIATE_TEST_SUITE_P(Formats, OversizedSevenZipTest,
                         ::testing::Values(SevenZipCase{"zip", "bomb.zip", false},
                                           SevenZipCase{"gzip", "bomb.bin.gz", true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A rar item whose listing claims less than libarchive decodes: decoded no
// further than one chunk beyond, and a data error.
TEST_F(OversizedEntryTest, RarDataIsDecodedNoFurtherThanItsListedSize) {
  const auto fixtures = sevenzip_test::rarFixtures();
  const fs::path file = fixtures / "test_read_format_rar_binary_data.rar";
  SevenZipReader reader(file);
  std::vector<SevenZipItem> items = reader.items();
  auto big = std::max_element(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
  ASSERT_GT(big->size, kClaimed + (2u << 18)) << "the fixture's largest item";
  big->size = kClaimed;
  big->hasCrc = false;

  std::uint64_t bytes = 0;
  std::vector<int> ends;
  reader.setItemDataCallback([&](std::uint32_t, int event, const std::uint8_t*, std::uint32_t size, std::int32_t result) {
    if (event == rawDataEvent::Data) bytes += size;
    if (event == rawDataEvent::End) ends.push_back(result);
  });
  sevenzip::ComPtr<SevenZipExtractCallback> callback(
      new SevenZipExtractCallback(reader.archive(), reader, SevenZipExtractCallback::Form::Memory, {}));
  RarDataReader(reader.volumes(), items).run({big->index}, true, callback.get());
  EXPECT_EQ(ends, std::vector<int>{sevenzip::opResult::DataError});
  EXPECT_LE(bytes, kClaimed + (1u << 18)) << "one chunk at most beyond the listed size";
}

}  // namespace
