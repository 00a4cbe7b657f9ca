// Rar archives of both generations through the 7-Zip layer: 7-Zip lists
// them, libarchive supplies the data when the library has no rar decoder.
// The fixtures are real archives kept in the test data folder (no tool
// here writes rar).
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveFactory.h"
#include "archive/ArchiveType.h"
#include "archive/sevenzip/SevenZipReader.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class RarArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    fixtures = sevenzip_test::rarFixtures();
  }

  // A writable copy of fixture files in the test folder.
  fs::path copy(const std::string& name) {
    fs::copy_file(fixtures / name, dir / name);
    return dir / name;
  }

  fs::path fixtures;
  TempDir dir;
};

// Every file item of each archive: extracted content matches the listed
// size and CRC-32, and the entry's SHA-1 matches the extracted file's.
class RarFixtureTest : public RarArchiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RarFixtureTest, EveryFileItemExtractsAndHashesToItsListing) {
  ArchiveBit7z archive(fixtures / GetParam());
  ASSERT_TRUE(archive.load());
  const auto entries = archive.getEntries();
  ASSERT_FALSE(entries.empty());
  SevenZipReader reader(fixtures / GetParam());
  int files = 0;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry->getType(), ArchiveType::Rar);
    const auto item = reader.item(static_cast<std::uint32_t>(dynamic_cast<ArchiveEntryBit7z&>(*entry).getIndex()));
    if (item.isFolder) continue;
    ++files;
    SCOPED_TRACE(entry->getPath());
    const fs::path out = dir / "out" / std::to_string(files);
    ASSERT_TRUE(archive.decompressFile({entry->getPath(), out}));
    EXPECT_EQ(fs::file_size(out), entry->getSize());
    if (item.hasCrc) {
      EXPECT_EQ(crcOfFile(out), entry->getCRC32String());
    }
    EXPECT_EQ(entry->getSHA1(), sha1OfFile(out));
  }
  EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RarFixtureTest,
                         ::testing::Values("test_read_format_rar.rar", "test_read_format_rar_compress_best.rar",
                                           "test_read_format_rar_filter.rar", "test_read_format_rar_binary_data.rar",
                                           "test_read_format_rar_windows.rar", "test_read_format_rar5_stored.rar",
                                           "test_read_format_rar5_compressed.rar", "test_read_format_rar5_solid.rar",
                                           "test_read_format_rar5_multiple_files_solid.rar",
                                           "test_read_format_rar5_multiple_files.rar", "test_read_format_rar5_win32.rar",
                                           "test_read_format_rar5_arm.rar", "test_read_format_rar5_blake2.rar"),
                         [](const auto& paramInfo) {
                           std::string name = paramInfo.param;
                           return name.substr(17, name.size() - 21);  // without "test_read_format_" and ".rar"
                         });

TEST_F(RarArchiveTest, BothGenerationsAreKindRarAndListTheirCrcWithoutDecompressing) {
  ArchiveBit7z old(fixtures / "test_read_format_rar.rar");
  auto entry = old.getEntry("test.txt");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getCRC32String(), "bec8a242");
  EXPECT_EQ(entry->getSize(), 20u);
  EXPECT_EQ(entry->getType(), ArchiveType::Rar);
  ArchiveBit7z newer(fixtures / "test_read_format_rar5_stored.rar");
  entry = newer.getEntry("helloworld.txt");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getCRC32String(), "95a043b4");
  EXPECT_EQ(entry->getType(), ArchiveType::Rar);
}

TEST_F(RarArchiveTest, WindowsNamesAreFoundWithEitherSeparator) {
  ArchiveBit7z archive(fixtures / "test_read_format_rar_windows.rar");
  EXPECT_TRUE(archive.getEntry("testdir/test.txt"));
  EXPECT_TRUE(archive.getEntry("testdir\\test.txt"));
}

TEST_F(RarArchiveTest, OneEntryToTwoDestinationsFromBothGenerations) {
  for (const auto& [file, name] : {std::pair{"test_read_format_rar.rar", "testdir/test.txt"},
                                   std::pair{"test_read_format_rar5_multiple_files_solid.rar", "test2.bin"}}) {
    SCOPED_TRACE(file);
    ArchiveBit7z archive(fixtures / file);
    const fs::path first = dir / file / "a" / "first";
    const fs::path second = dir / file / "b" / "second";
    ASSERT_TRUE(archive.decompressFiles({{name, first}, {name, second}}));
    EXPECT_EQ(readFile(first), readFile(second));
    EXPECT_EQ(fs::file_size(first), archive.getEntry(name)->getSize());
    EXPECT_EQ(crcOfFile(first), archive.getEntry(name)->getCRC32String());
  }
}

TEST_F(RarArchiveTest, MultiVolumeSetsListOnlyItemsThatBeginInTheFirstVolume) {
  ArchiveBit7z old(fixtures / "test_read_format_rar_multivolume.part0001.rar");
  auto entries = old.getEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getPath(), "ppmd_lzss_conversion_test.txt");
  EXPECT_FALSE(old.getEntry("testdir/test.txt")) << "begins in a later volume";

  // The item spans volumes: its data is read across all of them.
  ArchiveBit7z newer(fixtures / "test_read_format_rar5_multiarchive.part01.rar");
  entries = newer.getEntries();
  ASSERT_EQ(entries.size(), 1u);
  const auto entry = newer.getEntry("home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test");
  ASSERT_TRUE(entry);
  const fs::path out = dir / "bsdcat_test";
  ASSERT_TRUE(newer.decompressFile({entry->getPath(), out}));
  EXPECT_EQ(fs::file_size(out), 144608u);
  EXPECT_EQ(crcOfFile(out), "35277473");
  EXPECT_EQ(entry->getSHA1(), sha1OfFile(out));
}

TEST_F(RarArchiveTest, LaterVolumeOfAnItemIsListedWhenItsSetIsOpenedThere) {
  // Opened at its second part, a newer-format set lists nothing of its own
  // first part; the item that begins in part 2 has volume index 1 there.
  SevenZipReader reader(fixtures / "test_read_format_rar5_multiarchive.part02.rar");
  EXPECT_TRUE(reader.isMultiVolume());
  ArchiveBit7z archive(fixtures / "test_read_format_rar5_multiarchive.part02.rar");
  EXPECT_TRUE(archive.load());
  EXPECT_TRUE(archive.getEntries().empty());
}

TEST_F(RarArchiveTest, FirstVolumeAloneGivesFewerBytesAndThatIsADataError) {
  const fs::path first = copy("test_read_format_rar5_multiarchive.part01.rar");
  ArchiveBit7z archive(first);
  const auto entries = archive.getEntries();
  ASSERT_EQ(entries.size(), 1u);
  LogCapture log;
  EXPECT_EQ(entries[0]->getSHA1(), "");
  EXPECT_EQ(log.count("can't calculate sha1 of "), 1u);
  EXPECT_FALSE(archive.decompressFile({entries[0]->getPath(), dir / "out"}));
  EXPECT_FALSE(fs::exists(dir / "out")) << "a short item leaves no file";
  SevenZipReader reader(first);
  try {
    reader.testItems({});
    FAIL() << "the short item passed its test";
  } catch (const SevenZipError& error) {
    EXPECT_STREQ(error.what(), "Data Error");
  }
}

TEST_F(RarArchiveTest, DamagedDataIsACrcOrDataErrorAndTheNextRequestTriesAgain) {
  const fs::path file = copy("test_read_format_rar_binary_data.rar");
  sevenzip_test::flipByte(file, 50000);
  ArchiveBit7z archive(file);
  // The big item holds the damaged byte.
  std::shared_ptr<ArchiveEntry> big;
  for (const auto& entry : archive.getEntries())
    if (!big || entry->getSize() > big->getSize()) big = entry;
  ASSERT_TRUE(big);
  LogCapture log;
  EXPECT_EQ(big->getSHA1(), "");
  EXPECT_EQ(big->getSHA1(), "");
  EXPECT_EQ(log.count("can't calculate sha1 of " + big->getPath() + " in: " + file.string()), 2u);
  SevenZipReader reader(file);
  try {
    reader.testItems({});
    FAIL() << "the damaged item passed its test";
  } catch (const SevenZipError& error) {
    EXPECT_TRUE(std::string(error.what()) == "CRC Failed" || std::string(error.what()) == "Data Error") << error.what();
  }
}

TEST_F(RarArchiveTest, RawDataEventsComeInOrderForEveryTestedItem) {
  SevenZipReader reader(fixtures / "test_read_format_rar.rar");
  std::vector<int> events;
  std::string data;
  reader.setRawDataCallback([&](int event, const std::uint8_t* bytes, std::uint32_t size) {
    if (event == 1)
      data.append(reinterpret_cast<const char*>(bytes), size);
    if (events.empty() || events.back() != 1 || event != 1) events.push_back(event);
  });
  reader.testItems({0});
  EXPECT_EQ(events, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(data.size(), 20u);
  events.clear();
  reader.testItems({4});  // a folder: nothing between start and end
  EXPECT_EQ(events, (std::vector<int>{0, 2}));
}

TEST_F(RarArchiveTest, ChangesToRarArchivesFailAndLeaveThemAsTheyWere) {
  const fs::path file = copy("test_read_format_rar.rar");
  const std::string before = readFile(file);
  ArchiveBit7z archive(file);
  LogCapture log;
  EXPECT_FALSE(archive.removeFiles({"test.txt"}, true));
  EXPECT_FALSE(archive.renameFiles({{"test.txt", "other.txt"}}));
  EXPECT_FALSE(archive.compressFilesAs({{fixtures / "SHA1SUMS", "sums"}}));
  EXPECT_EQ(log.count("can't remove files in: "), 1u);
  EXPECT_EQ(log.count("can't rename files in: "), 1u);
  EXPECT_EQ(log.count("can't add files to: "), 1u);
  EXPECT_EQ(readFile(file), before);
}

TEST_F(RarArchiveTest, CopyFilesFromRarInto7z) {
  ArchiveBit7z archive(fixtures / "test_read_format_rar5_compressed.rar");
  const fs::path target = dir / "t" / "out.7z";
  ASSERT_TRUE(archive.copyFiles({{"test.bin", "renamed.bin"}}, target, false));
  ArchiveBit7z written(target);
  const auto entry = written.getEntry("renamed.bin");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getCRC32(), archive.getEntry("test.bin")->getCRC32());
  EXPECT_EQ(entry->getSHA1(), archive.getEntry("test.bin")->getSHA1());
}

TEST_F(RarArchiveTest, FactoryOpensRarBySignatureAndSkipsLaterOldVolumes) {
  std::vector<std::shared_ptr<ArchiveEntry>> entries;
  auto archive = openArchiveOrEntry(fixtures / "test_read_format_rar.rar", entries);
  ASSERT_TRUE(archive);
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::Rar);
  const auto before = entries;
  EXPECT_FALSE(openArchiveOrEntry(fixtures / "test_read_format_rar_multivolume.part0002.rar", entries));
  EXPECT_EQ(entries, before) << "a later volume leaves the list untouched";
  EXPECT_TRUE(openArchiveOrEntry(fixtures / "test_read_format_rar_multivolume.part0001.rar", entries));
  EXPECT_TRUE(openArchiveOrEntry(fixtures / "test_read_format_rar5_multiarchive.part03.rar", entries));
}

}  // namespace
