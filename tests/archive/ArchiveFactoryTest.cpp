#include "archive/ArchiveFactory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveEntryChd.h"
#include "archive/ArchiveType.h"
#include "archive/ArchiveZip.h"

namespace fs = std::filesystem;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using Entries = std::vector<std::shared_ptr<ArchiveEntry>>;

// A placeholder entry to see whether the list was replaced or left alone.
Entries sentinel() { return {std::make_shared<ArchiveEntryChd>("sentinel"), std::make_shared<ArchiveEntryChd>("x")}; }

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A CHD header of the version with a recognisable SHA-1 at byte 84.
std::string chdHeader(int version) {
  std::string header(128, '\0');
  header.replace(0, 8, "MComprHD");
  header[15] = static_cast<char>(version);
  for (int i = 0; i < 20; ++i) header[84 + i] = static_cast<char>(0x10 + i);
  return header;
}

// An older-format rar marker and main header whose flags are `flags`.
std::string oldRar(int flags) {
  return bytes({'R', 'a', 'r', '!', 0x1a, 0x07, 0x00, 0xcf, 0x90, 0x73, flags & 0xff, flags >> 8, 0, 0}) +
         std::string(20, '\0');
}

TEST(ArchiveFactory, CreateArchiveChoosesByExtension) {
  EXPECT_TRUE(std::dynamic_pointer_cast<ArchiveZip>(createArchive("a/set.zip")));
  EXPECT_TRUE(std::dynamic_pointer_cast<ArchiveZip>(createArchive("set.ZIP")));
  EXPECT_TRUE(std::dynamic_pointer_cast<ArchiveBit7z>(createArchive("set.7Z")));
  EXPECT_TRUE(std::dynamic_pointer_cast<ArchiveBit7z>(createArchive("set.RAR")));
  for (const char* name : {"disk.chd", "rom.bin", "noextension", ".zip", "set.zip.bak"})
    EXPECT_FALSE(createArchive(name)) << name;
  EXPECT_EQ(createArchive("x.zip")->getPath(), fs::path("x.zip"));
}

struct OpenCase {
  const char* name;
  std::string contents;
  bool untouched;        // the entry list stays as it was
  int entryType;         // the one entry's kind, when replaced
  const char* message;   // an error logged for the file, or nullptr
};

TEST(ArchiveFactory, OpenByFirstBytesGivesOneEntryForAnythingButALoadedArchive) {
  const std::vector<OpenCase> cases = {
      {"empty file", "", false, ArchiveType::File, nullptr},
      {"three bytes", "PK\x03", false, ArchiveType::File, nullptr},
      {"zip signature only", "PK\x03\x04", false, ArchiveType::File, "can't access: {}"},
      {"zip signature, 11 bytes", "PK\x03\x04" "1234567", false, ArchiveType::File, "can't access: {}"},
      {"zip signature, damaged", "PK\x03\x04" + std::string(200, 'z'), false, ArchiveType::File, "can't access: {}"},
      {"7z signature, damaged", bytes({0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c}) + std::string(40, '\0'), false,
       ArchiveType::File, nullptr},
      {"CHD version 5", chdHeader(5), false, ArchiveType::Chd, nullptr},
      {"CHD version 2", chdHeader(2), false, ArchiveType::File, nullptr},
      {"MCom but no CHD", "MCom and then some other text that is long enough to be more than 128 bytes......"
                          "................................................................",
       false, ArchiveType::File, nullptr},
      {"text", "hello world", false, ArchiveType::File, nullptr},
      {"older rar, later volume", oldRar(0x0011), true, 0, nullptr},
      {"older rar, first volume", oldRar(0x0111), false, ArchiveType::File, nullptr},
      {"older rar, no volume", oldRar(0x0000), false, ArchiveType::File, nullptr},
      // A newer rar's bytes 10 and 11 are no flags, even when they look like a later volume.
      {"newer rar", bytes({'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00, 0, 0, 0x01, 0x00}) + std::string(20, '\0'),
       false, ArchiveType::File, nullptr},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path file = dir / "input.bin";
    writeFile(file, c.contents);
    Entries entries = sentinel();
    const Entries before = entries;
    LogCapture log;
    const auto archive = openArchiveOrEntry(file, entries);
    EXPECT_FALSE(archive) << c.name;
    if (c.untouched) {
      EXPECT_EQ(entries, before) << c.name;
      continue;
    }
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0]->getType(), c.entryType) << c.name;
    EXPECT_EQ(entries[0]->getPath(), file.string()) << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(log.errorCount("can't access: " + file.string()), 1) << c.name;
    }
  }
}

TEST(ArchiveFactory, OpenZipGivesTheLoadedArchiveAndItsEntries) {
  TempDir dir;
  archive_test::runPython(dir.path(),
                          "import zipfile\n"
                          "with zipfile.ZipFile('set.zip', 'w') as z:\n"
                          "    z.writestr('a.bin', b'a')\n    z.writestr('b.bin', b'b')\n"
                          "zipfile.ZipFile('empty.zip', 'w').close()\n");
  Entries entries = sentinel();
  const auto archive = openArchiveOrEntry(dir / "set.zip", entries);
  ASSERT_TRUE(std::dynamic_pointer_cast<ArchiveZip>(archive));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->getPath(), "a.bin");
  EXPECT_EQ(entries[1]->getType(), ArchiveType::Zip);

  // A zip without entries begins with another signature: a plain file.
  entries = sentinel();
  EXPECT_FALSE(openArchiveOrEntry(dir / "empty.zip", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
}

TEST(ArchiveFactory, OpenMissingFileGivesAPlainFileEntry) {
  TempDir dir;
  Entries entries = sentinel();
  LogCapture log;
  EXPECT_FALSE(openArchiveOrEntry(dir / "missing.bin", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
  EXPECT_EQ(log.errorCount("can't determine file size of " + (dir / "missing.bin").string()), 1);
}

// Real rar volumes: a later volume of an older-format set is skipped, every
// newer-format volume is read (whatever its bytes 10 and 11 hold).
TEST(ArchiveFactory, RealRarVolumes) {
  const fs::path rar = testing_support::dataDir() / "rar";
  const std::vector<std::pair<const char*, bool>> cases = {
      {"test_read_format_rar_multivolume.part0001.rar", false},
      {"test_read_format_rar_multivolume.part0002.rar", true},
      {"test_read_format_rar_multivolume.part0004.rar", true},
      {"test_read_format_rar.rar", false},
      {"test_read_format_rar5_multiarchive.part01.rar", false},
      {"test_read_format_rar5_multiarchive.part08.rar", false},  // its bytes 10-11 look like a later volume
  };
  for (const auto& [name, skipped] : cases) {
    ASSERT_TRUE(fs::exists(rar / name)) << name;
    Entries entries = sentinel();
    const Entries before = entries;
    LogCapture log;
    const auto archive = openArchiveOrEntry(rar / name, entries);
    if (skipped) {
      EXPECT_FALSE(archive) << name;
      EXPECT_EQ(entries, before) << name;
    } else {
      EXPECT_NE(entries, before) << name;
    }
  }
}

}  // namespace
