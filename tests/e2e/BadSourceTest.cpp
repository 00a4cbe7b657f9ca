// A run over a source folder full of bad input: FIFOs, a folder named like
// an archive, zips cut short or with a damaged central directory or entry
// data, an encrypted zip, 7z archives cut short or with encrypted headers,
// a multi-volume set missing a volume, tiny files with a signature, a CHD
// of an old version and a rar cut short. The run must end, report each bad
// file by name and rebuild only from the good ones.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class BadSourceTest : public e2e::E2eTest {};

TEST_F(BadSourceTest, EveryBadFileIsReportedByNameAndOnlyGoodOnesAreRebuilt) {
  const std::string a = patternBytes(3000, 31);
  const std::string b = patternBytes(5000, 32);
  const std::string c = patternBytes(4000, 33);
  const std::string d = patternBytes(4500, 34);
  const std::string e = patternBytes(6000, 35);
  writeDat(e2e::mameXml("<machine name=\"m1\">" + romXml("a.bin", a) + romXml("b.bin", b) + romXml("c.bin", c) +
                        romXml("d.bin", d) + romXml("e.bin", e) + "</machine>"));

  e2e::makeZip(source / "good.zip", {{"a.bin", a}});
  e2e::make7z(source / "good.7z", {{"b.bin", b}});

  // c.bin is listed with its right size and CRC-32, but its stored data is damaged.
  writeFile(temp / "c.bin", c);
  ASSERT_EQ(runCommand("python3 -c 'import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_STORED)\n"
                       "z.writestr(\"c.bin\", open(sys.argv[2], \"rb\").read())\n"
                       "z.close()\n"
                       "data = bytearray(open(sys.argv[1], \"rb\").read())\n"
                       "data[100] ^= 0xff\n"
                       "open(sys.argv[1], \"wb\").write(data)' " +
                       shellQuote((source / "badcrc.zip").string()) + " " +
                       shellQuote((temp / "c.bin").string()))
                .exitCode,
            0);
  // d.bin only in an encrypted zip.
  writeFile(temp / "enc" / "d.bin", d);
  ASSERT_EQ(runCommand("zip -q -e -P x " + shellQuote((source / "enc.zip").string()) + " d.bin", temp / "enc").exitCode, 0);
  // e.bin only in a 7z cut short, and in one whose headers are encrypted.
  e2e::make7z(temp / "e.7z", {{"e.bin", e}});
  const std::string whole = readFile(temp / "e.7z");
  writeFile(source / "cut.7z", whole.substr(0, whole.size() / 2));
  ASSERT_EQ(runCommand("7zz a -bd -y -px -mhe=on " + shellQuote((source / "enchdr.7z").string()) + " d.bin", temp / "enc")
                .exitCode,
            0);
  // Zips cut short and with a zeroed central directory.
  e2e::makeZip(temp / "full.zip", {{"a.bin", a}, {"c.bin", c}});
  const std::string zip = readFile(temp / "full.zip");
  writeFile(source / "cut.zip", zip.substr(0, zip.size() - 30));
  std::string zeroed = zip;
  const std::size_t directory = zip.find("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  zeroed.replace(directory, zip.size() - 22 - directory, zip.size() - 22 - directory, '\0');
  writeFile(source / "cd.zip", zeroed);
  // A multi-volume 7z missing its second volume.
  writeFile(temp / "vol" / "big.bin", patternBytes(120000, 36));
  ASSERT_EQ(runCommand("7zz a -bd -y -mx0 -v40k " + shellQuote((source / "vol.7z").string()) + " big.bin", temp / "vol")
                .exitCode,
            0);
  fs::remove(source / "vol.7z.002");
  // Tiny files with a signature, an old CHD header, FIFOs and a folder named like an archive.
  writeFile(source / "tiny.zip", std::string("PK\x03\x04", 4));
  writeFile(source / "tiny.7z", std::string("7z\xbc\xaf\x27\x1c", 6));
  std::string chd(128, '\0');
  chd.replace(0, 8, "MComprHD");
  chd[15] = 2;
  writeFile(source / "old.chd", chd);
  ASSERT_EQ(::mkfifo((source / "fifo.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((source / "fifo.zip").c_str(), 0600), 0);
  fs::create_directories(source / "folder.zip");
  // A real rar archive, one copy cut inside its headers, one inside its data.
  const std::string rarBytes = readFile(testing_support::dataDir() / "rar" / "test_read_format_rar5_compressed.rar");
  ASSERT_FALSE(rarBytes.empty());
  writeFile(source / "cut.rar", rarBytes.substr(0, 16));
  writeFile(source / "half.rar", rarBytes.substr(0, rarBytes.size() / 2));

  const auto result = runCommand("timeout 60 env " + commandLine({}), temp.path());  // a hang ends as a failure
  ASSERT_EQ(result.exitCode, 0) << result.output;

  const auto named = [&](const std::string& message, const std::string& file) {
    return e2e::countOf(result.output, message + (source / file).string() + "\n") >= 1;
  };
  EXPECT_TRUE(named("can't determine file size of ", "fifo.bin")) << result.output;
  EXPECT_TRUE(named("can't determine file size of ", "fifo.zip")) << result.output;
  for (const std::string file : {"cut.zip", "cd.zip", "tiny.zip"})
    EXPECT_TRUE(named("can't access: ", file)) << file << "\n" << result.output;
  // Its data is checked before anything else is read of it.
  EXPECT_EQ(e2e::countOf(result.output, (source / "badcrc.zip").string() + " c.bin is damaged, skipped\n"), 1u)
      << result.output;
  for (const std::string file : {"cut.7z", "enchdr.7z", "vol.7z.001", "tiny.7z", "cut.rar"})
    EXPECT_TRUE(named("can't read: ", file)) << file << "\n" << result.output;
  // Every file of the source was looked at.
  for (const auto& item : fs::directory_iterator(source)) {
    if (item.is_directory()) continue;
    EXPECT_GE(e2e::countOf(result.output, item.path().string() + " "), 1u) << item.path() << "\n" << result.output;
  }

  const e2e::Listing expected{{"m1.zip/a.bin", infoOf(a)}, {"m1.zip/b.bin", infoOf(b)}};
  EXPECT_EQ(e2e::listDestination(destination), expected) << e2e::describe(e2e::listDestination(destination));
  EXPECT_FALSE(temporaryFilesLeft());
}

}  // namespace
