// Bad input through the archive layer: files that are no regular files
// (FIFOs, folders), containers cut short or with flipped bits at many
// places, encrypted archives, names that try to leave a folder, tiny files
// with a signature and CHD headers cut short. Nothing may crash, hang, hand
// out wrong data or write outside the paths the caller chose.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include "ArchiveTestSupport.h"
#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveEntryChd.h"
#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveFactory.h"
#include "archive/ArchiveType.h"

namespace fs = std::filesystem;
using namespace testing_support;
using archive_test::runPython;

namespace {

using Entries = std::vector<std::shared_ptr<ArchiveEntry>>;

// Runs `work` on a thread of its own. When it is still busy after a few
// seconds it is waiting to open the FIFO: the test fails, and the FIFO is
// opened for writing until the work ends, so that the waiting reader wakes.
template <typename Work>
void expectNoWaitOn(const fs::path& fifo, Work work) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    ADD_FAILURE() << "waited for a writer on the FIFO " << fifo;
    while (done.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  done.get();
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded"; }

  // What a container held before it was damaged, by entry name.
  struct Expected {
    std::uint64_t size = 0;
    std::string crc;
    std::string sha1;  // as the layer reads it from the intact container
  };

  // The names, sizes and CRC-32s of an intact 7z or rar as a 7-Zip tool lists
  // them (Debian's 7zz reads no rar; p7zip's 7z does).
  std::map<std::string, Expected> listedBy7z(const fs::path& archive, const std::string& tool) {
    const auto result = runCommand(tool + " l -slt -ba " + shellQuote(archive.string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, Expected> listing;
    std::string path;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
      if (line.rfind("Size = ", 0) == 0 && !path.empty()) listing[path].size = std::stoull(line.substr(7));
      if (line.rfind("CRC = ", 0) == 0 && !path.empty() && line.size() > 6) listing[path].crc = toLowerAscii(line.substr(6));
      if (line.rfind("Attributes = D", 0) == 0) listing.erase(path);
    }
    for (auto& [name, item] : listing)
      if (item.crc.empty() && item.size == 0) item.crc = "00000000";  // no CRC is listed for an empty item
    return listing;
  }

  static std::string toLowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Adds to the listing the SHA-1 that the layer reads from the intact
  // archive, after checking that its entries agree with the listing.
  void addLayerSha1(const fs::path& archive, std::map<std::string, Expected>& expected) {
    Entries entries;
    ASSERT_TRUE(openArchiveOrEntry(archive, entries)) << archive;
    for (const auto& entry : entries) {
      const auto found = expected.find(entry->getPath());
      if (found == expected.end()) continue;
      EXPECT_EQ(entry->getSize(), found->second.size) << entry->getPath();
      EXPECT_EQ(entry->getCRC32String(), found->second.crc) << entry->getPath();
      found->second.sha1 = entry->getSHA1();
      EXPECT_EQ(found->second.sha1.size(), 40u) << entry->getPath();
    }
  }

  // Opens a damaged copy and checks what the layer makes of it: either one
  // plain-file entry, with a message naming the file when it still begins
  // with the container's signature `signature`, or entries whose SHA-1 is right or empty and whose
  // extraction either fails or gives exactly the original bytes.
  void checkDamaged(const fs::path& file, const std::map<std::string, Expected>& expected, const std::string& signature,
                    const std::string& message) {
    SCOPED_TRACE(file.filename().string());
    LogCapture log;
    Entries entries;
    const std::shared_ptr<Archive> archive = openArchiveOrEntry(file, entries);
    if (!archive) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
      EXPECT_EQ(entries[0]->getPath(), file.string());
      if (readFile(file).substr(0, 4) == signature) {
        EXPECT_EQ(log.errorCount(message + file.string()), 1) << file;
      }
      return;
    }
    const fs::path out = dir / "out";
    fs::remove_all(out);
    std::size_t written = 0;
    for (const auto& entry : entries) {
      const auto found = expected.find(entry->getPath());
      if (found == expected.end()) continue;  // a damaged name
      const std::string sha1 = entry->getSHA1();
      if (!sha1.empty()) {
        EXPECT_EQ(sha1, found->second.sha1) << entry->getPath();
      }
      const fs::path target = out / ("e" + std::to_string(written++));
      if (archive->decompressFile({fs::path(entry->getPath()), target})) {
        ASSERT_TRUE(fs::exists(target)) << entry->getPath();
        const std::string bytes = readFile(target);
        EXPECT_EQ(bytes.size(), found->second.size) << entry->getPath();
        EXPECT_EQ(crcOf(bytes), found->second.crc) << entry->getPath();
      }
    }
    // Nothing but the chosen destinations was written.
    if (!fs::exists(out)) return;
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      EXPECT_EQ(item.path().filename().string().substr(0, 1), "e") << item.path();
    }
  }

  // Damaged copies of an archive: cut at about `cuts` offsets (and just
  // before its end), and with one bit flipped at about `flips` places.
  std::vector<fs::path> damagedCopies(const fs::path& archive, int cuts, int flips) {
    const std::string bytes = readFile(archive);
    const std::string extension = archive.extension().string();
    std::set<std::size_t> offsets{0, 3, 4, 11, 12, 31, 32, bytes.size() - 1};
    for (int i = 1; i < cuts; ++i) offsets.insert(bytes.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(cuts));
    std::vector<fs::path> copies;
    for (const std::size_t offset : offsets) {
      if (offset >= bytes.size()) continue;
      copies.push_back(dir / ("cut" + std::to_string(offset) + extension));
      writeFile(copies.back(), bytes.substr(0, offset));
    }
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = (bytes.size() * static_cast<std::size_t>(i) + 7) / static_cast<std::size_t>(flips);
      std::string flipped = bytes;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << (i % 8)));
      copies.push_back(dir / ("flip" + std::to_string(at) + extension));
      writeFile(copies.back(), flipped);
    }
    return copies;
  }

  TempDir dir;
};

TEST_F(BadInputTest, AFifoIsAPlainFileThatCannotBeReadAndNeverWaitsForAWriter) {
  for (const std::string name : {"loose.bin", "set.zip", "set.7z", "set.rar", "disk.chd"}) {
    SCOPED_TRACE(name);
    const fs::path fifo = dir / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LogCapture log;
    Entries entries;
    std::shared_ptr<Archive> archive;
    std::uint32_t crc = 1;
    std::string sha1 = "x";
    expectNoWaitOn(fifo, [&] {
      archive = openArchiveOrEntry(fifo, entries);
      if (entries.size() == 1) {
        crc = entries[0]->getCRC32();
        sha1 = entries[0]->getSHA1();
      }
    });
    EXPECT_FALSE(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(sha1, "");
    EXPECT_EQ(log.errorCount("can't determine file size of " + fifo.string()), 1);
    EXPECT_EQ(log.errorCount("can't calculate crc32 of " + fifo.string()), 1);
    EXPECT_EQ(log.errorCount("can't calculate sha1 of " + fifo.string()), 1);
  }
}

TEST_F(BadInputTest, AFifoOpenedByNameFailsWithTheKindsMessage) {
  const fs::path sevenZip = dir / "set.7z";
  const fs::path zip = dir / "set.zip";
  const fs::path chd = dir / "disk.chd";
  for (const auto& fifo : {sevenZip, zip, chd}) ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LogCapture log;
  bool sevenZipLoaded = true;
  bool zipLoaded = true;
  std::string chdSha1 = "x";
  expectNoWaitOn(sevenZip, [&] { sevenZipLoaded = createArchive(sevenZip)->load(); });
  expectNoWaitOn(zip, [&] { zipLoaded = createArchive(zip)->load(); });
  expectNoWaitOn(chd, [&] { chdSha1 = ArchiveEntryChd(chd).getSHA1(); });
  EXPECT_FALSE(sevenZipLoaded);
  EXPECT_FALSE(zipLoaded);
  EXPECT_EQ(chdSha1, "");
  EXPECT_EQ(log.errorCount("can't read: " + sevenZip.string()), 1);
  EXPECT_EQ(log.errorCount("can't access: " + zip.string()), 1);
  EXPECT_EQ(log.errorCount("can't calculate sha1 of " + chd.string()), 1);
}

TEST_F(BadInputTest, AFolderHasNoHashesRatherThanThoseOfAnEmptyFile) {
  const fs::path folder = dir / "named.bin";
  fs::create_directories(folder);
  LogCapture log;
  ArchiveEntryFile entry(folder);
  EXPECT_EQ(entry.getSHA1(), "");
  EXPECT_EQ(entry.getCRC32(), 0u);
  EXPECT_EQ(log.errorCount("can't calculate sha1 of " + folder.string()), 1);
  EXPECT_EQ(log.errorCount("can't calculate crc32 of " + folder.string()), 1);
  EXPECT_EQ(ArchiveEntryChd(folder).getSHA1(), "");
}

TEST_F(BadInputTest, DamagedZipsNeverGiveWrongData) {
  // Python writes the zip and lists each entry's name, size and CRC-32.
  const std::string listing =
      runPython(dir.path(),
                "import zipfile, random\n"
                "r = random.Random(5)\n"
                "z = zipfile.ZipFile('base.zip', 'w')\n"
                "z.writestr('a.bin', bytes(r.getrandbits(8) for _ in range(3000)), zipfile.ZIP_DEFLATED)\n"
                "z.writestr('dir/b.bin', b'stored ' * 80, zipfile.ZIP_STORED)\n"
                "z.writestr('c.bin', b'', zipfile.ZIP_DEFLATED)\n"
                "z.close()\n"
                "for i in z.infolist(): print(i.filename, i.file_size, '%08x' % i.CRC)\n");
  std::map<std::string, Expected> expected;
  std::istringstream lines(listing);
  for (std::string name, crc; lines >> name;) {
    Expected item;
    lines >> item.size >> item.crc;
    expected[name] = item;
  }
  ASSERT_EQ(expected.size(), 3u);
  addLayerSha1(dir / "base.zip", expected);
  for (const auto& copy : damagedCopies(dir / "base.zip", 40, 60)) checkDamaged(copy, expected, "PK\x03\x04", "can't access: ");
}

TEST_F(BadInputTest, Damaged7zArchivesNeverGiveWrongData) {
  writeFile(dir / "src" / "r1.bin", patternBytes(6000, 21));
  writeFile(dir / "src" / "r2.txt", std::string(900, 'q'));
  writeFile(dir / "src" / "empty", "");
  for (const std::string switches : {"-ms=on", "-ms=off"}) {
    SCOPED_TRACE(switches);
    const fs::path archive = dir / ("base" + switches.substr(4) + ".7z");
    sevenzip_test::runSevenZip("a " + switches + " " + shellQuote(archive.string()) + " r1.bin r2.txt empty", dir / "src");
    auto expected = listedBy7z(archive, sevenZipTool());
    ASSERT_EQ(expected.size(), 3u);
    addLayerSha1(archive, expected);
    for (const auto& copy : damagedCopies(archive, 30, 40)) {
      checkDamaged(copy, expected, std::string("7z\xbc\xaf", 4), "can't read: ");
    }
  }
}

TEST_F(BadInputTest, RarArchivesCutShortNeverGiveWrongData) {
  const fs::path fixtures = sevenzip_test::rarFixtures();
  for (const std::string name : {"test_read_format_rar.rar", "test_read_format_rar5_multiple_files_solid.rar",
                                 "test_read_format_rar5_stored.rar"}) {
    SCOPED_TRACE(name);
    const fs::path archive = dir / name;
    fs::copy_file(fixtures / name, archive);
    auto expected = listedBy7z(archive, "7z");
    ASSERT_FALSE(expected.empty());
    addLayerSha1(archive, expected);
    for (const auto& copy : damagedCopies(archive, 16, 8)) checkDamaged(copy, expected, "Rar!", "can't read: ");
  }
}

TEST_F(BadInputTest, TinyFilesWithASignatureArePlainFiles) {
  LogCapture log;
  const std::map<std::string, std::string> signatures{
      {"zip", std::string("PK\x03\x04", 4)},         {"7z", std::string("7z\xbc\xaf\x27\x1c", 6)},
      {"chd", "MComprHD"},                           {"rar4", std::string("Rar!\x1a\x07\x00", 7)},
      {"rar5", std::string("Rar!\x1a\x07\x01\x00", 8)}};
  for (const auto& [kind, signature] : signatures) {
    const std::string full = signature + std::string(12, '\0');
    for (std::size_t length = 0; length <= 11; ++length) {
      const fs::path file = dir / (kind + std::to_string(length) + ".bin");
      writeFile(file, full.substr(0, length));
      SCOPED_TRACE(file.filename().string());
      Entries entries;
      EXPECT_FALSE(openArchiveOrEntry(file, entries));
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
      EXPECT_EQ(entries[0]->getSize(), length);
    }
  }
}

TEST_F(BadInputTest, ChdHeadersCutShortOrOfOtherVersionsArePlainFiles) {
  for (std::uint32_t version = 0; version <= 6; ++version) {
    std::string header(128, '\0');
    header.replace(0, 8, "MComprHD");
    header[15] = static_cast<char>(version);
    for (std::size_t i = 16; i < header.size(); ++i) header[i] = static_cast<char>(i);
    for (const std::size_t length : {8u, 15u, 16u, 67u, 68u, 99u, 103u, 104u, 127u, 128u}) {
      const fs::path file = dir / ("v" + std::to_string(version) + "-" + std::to_string(length) + ".chd");
      writeFile(file, header.substr(0, length));
      SCOPED_TRACE(file.filename().string());
      Entries entries;
      EXPECT_FALSE(openArchiveOrEntry(file, entries));
      ASSERT_EQ(entries.size(), 1u);
      const bool readable = length == 128 && version >= 3 && version <= 5;
      EXPECT_EQ(entries[0]->getType(), readable ? ArchiveType::Chd : ArchiveType::File);
      if (readable) {
        EXPECT_EQ(entries[0]->getSHA1().size(), 40u);
      }
    }
  }
}

TEST_F(BadInputTest, ZipNamesThatLeaveAFolderAreListedButWriteOnlyWhereTheCallerSays) {
  runPython(dir.path(),
            "import zipfile\n"
            "z = zipfile.ZipFile('names.zip', 'w')\n"
            "for n in ['../up.bin', '/abs.bin', '..\\\\..\\\\win.bin', 'a/../../b.bin', 'dir\\\\c.bin']:\n"
            "  i = zipfile.ZipInfo('x'); i.filename = n\n"
            "  z.writestr(i, n.encode())\n"
            "z.close()\n");
  fs::create_directories(dir / "deep" / "er");
  Entries entries;
  const auto archive = openArchiveOrEntry(dir / "names.zip", entries);
  ASSERT_TRUE(archive);
  std::vector<std::string> names;
  PathPairList items;
  for (const auto& entry : entries) {
    names.push_back(entry->getPath());
    items.emplace_back(entry->getPath(), dir / "deep" / "er" / ("e" + std::to_string(items.size())));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"../up.bin", "/abs.bin", "../../win.bin", "a/../../b.bin", "dir/c.bin"}));
  EXPECT_TRUE(archive->decompressFiles(items));
  for (const auto& [name, target] : items) EXPECT_EQ(readFile(target).size(), fs::file_size(target)) << name;
  std::set<std::string> written;
  for (const auto& item : fs::recursive_directory_iterator(dir.path())) written.insert(fs::relative(item.path(), dir.path()).string());
  EXPECT_EQ(written, (std::set<std::string>{"names.zip", "deep", "deep/er", "deep/er/e0", "deep/er/e1", "deep/er/e2",
                                            "deep/er/e3", "deep/er/e4"}));
  EXPECT_FALSE(fs::exists("/abs.bin"));
}

TEST_F(BadInputTest, SevenZipNamesThatLeaveAFolderNeverChooseWhereACopyWrites) {
  writeFile(dir / "src" / "r1.bin", patternBytes(500, 22));
  writeFile(dir / "src" / "r2.bin", patternBytes(700, 23));
  const fs::path archive = dir / "names.7z";
  sevenzip_test::runSevenZip("a " + shellQuote(archive.string()) + " r1.bin r2.bin", dir / "src");
  sevenzip_test::runSevenZip("rn " + shellQuote(archive.string()) + " r1.bin ../../up.bin r2.bin /abs/r2.bin", dir.path());
  fs::create_directories(dir / "deep" / "er");
  Entries entries;
  const auto opened = openArchiveOrEntry(archive, entries);
  ASSERT_TRUE(opened);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->getPath(), "../../up.bin");
  EXPECT_EQ(entries[1]->getPath(), "/abs/r2.bin");
  LogCapture log;
  // Under their own names the copy is refused before anything is unpacked.
  EXPECT_FALSE(opened->copyFiles({{"../../up.bin", "../../up.bin"}}, dir / "deep" / "er" / "t.zip", true));
  EXPECT_EQ(log.errorCount("can't copy ../../up.bin into: " + (dir / "deep" / "er" / "t.zip").string()), 1);
  // Under names of the caller's choosing both arrive intact.
  EXPECT_TRUE(opened->copyFiles({{"../../up.bin", "up.bin"}, {"/abs/r2.bin", "r2.bin"}}, dir / "deep" / "er" / "t.zip", true));
  EXPECT_TRUE(opened->decompressFiles({{"../../up.bin", dir / "deep" / "er" / "x1"}, {"/abs/r2.bin", dir / "deep" / "er" / "x2"}}));
  EXPECT_EQ(readFile(dir / "deep" / "er" / "x1"), patternBytes(500, 22));
  EXPECT_EQ(readFile(dir / "deep" / "er" / "x2"), patternBytes(700, 23));
  EXPECT_FALSE(fs::exists(dir / "up.bin"));
  EXPECT_FALSE(fs::exists(dir / "deep" / "up.bin"));
  EXPECT_FALSE(fs::exists("/abs/r2.bin"));
}

TEST_F(BadInputTest, EncryptedArchivesAreReportedAndNeverHandOutData) {
  writeFile(dir / "src" / "r1.bin", patternBytes(4000, 24));
  ASSERT_EQ(runCommand("zip -q -e -P x ../enc.zip r1.bin", dir / "src").exitCode, 0);
  sevenzip_test::runSevenZip("a -px " + shellQuote((dir / "enc.7z").string()) + " r1.bin", dir / "src");
  sevenzip_test::runSevenZip("a -px -mhe=on " + shellQuote((dir / "enchdr.7z").string()) + " r1.bin", dir / "src");
  LogCapture log;

  Entries entries;
  auto archive = openArchiveOrEntry(dir / "enc.zip", entries);
  ASSERT_TRUE(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getSHA1(), "");
  EXPECT_FALSE(archive->decompressFile({"r1.bin", dir / "out" / "z"}));
  EXPECT_EQ(log.errorCount("can't decompress file: r1.bin in: " + (dir / "enc.zip").string()), 1);

  archive = openArchiveOrEntry(dir / "enc.7z", entries);
  ASSERT_TRUE(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getSHA1(), "");
  EXPECT_EQ(log.errorCount("can't calculate sha1 of r1.bin in: " + (dir / "enc.7z").string()), 1);
  EXPECT_FALSE(archive->decompressFile({"r1.bin", dir / "out" / "s"}));
  EXPECT_EQ(log.errorCount("can't extract files from: " + (dir / "enc.7z").string()), 1);

  EXPECT_FALSE(openArchiveOrEntry(dir / "enchdr.7z", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
  EXPECT_EQ(log.errorCount("can't read: " + (dir / "enchdr.7z").string()), 1);
  EXPECT_FALSE(fs::exists(dir / "out" / "z"));
  EXPECT_FALSE(fs::exists(dir / "out" / "s"));
}

TEST_F(BadInputTest, MultiVolumeSetsWithAMissingVolume) {
  writeFile(dir / "src" / "big.bin", patternBytes(200000, 25));
  sevenzip_test::runSevenZip("a -mx0 -v50k " + shellQuote((dir / "vol.7z").string()) + " big.bin", dir / "src");
  ASSERT_TRUE(fs::exists(dir / "vol.7z.003"));
  fs::remove(dir / "vol.7z.002");
  LogCapture log;
  Entries entries;
  EXPECT_FALSE(openArchiveOrEntry(dir / "vol.7z.001", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
  EXPECT_EQ(log.errorCount("can't read: " + (dir / "vol.7z.001").string()), 1);

  const fs::path fixtures = sevenzip_test::rarFixtures();
  for (const std::string part : {"01", "02", "04", "05", "06", "07", "08"}) {
    const std::string name = "test_read_format_rar5_multiarchive.part" + part + ".rar";
    fs::copy_file(fixtures / name, dir / name);
  }
  const fs::path first = dir / "test_read_format_rar5_multiarchive.part01.rar";
  const auto archive = openArchiveOrEntry(first, entries);
  ASSERT_TRUE(archive);
  for (const auto& entry : entries) {
    if (entry->getSize() == 0) continue;
    EXPECT_EQ(entry->getSHA1(), "") << entry->getPath();
    EXPECT_EQ(log.errorCount("can't calculate sha1 of " + entry->getPath() + " in: " + first.string()), 1);
    EXPECT_FALSE(archive->decompressFile({fs::path(entry->getPath()), dir / "out" / "r"}));
    EXPECT_FALSE(fs::exists(dir / "out" / "r"));
  }
}

}  // namespace
