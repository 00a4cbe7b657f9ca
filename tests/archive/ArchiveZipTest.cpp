#include "archive/ArchiveZip.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "ArchiveTestSupport.h"
#include "TestSupport.h"
#include "archive/ArchiveType.h"

namespace fs = std::filesystem;
using testing_support::LogCapture;
using archive_test::runPython;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

constexpr const char* emptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// One entry as Python's zipfile reads it back.
struct ZipRecord {
  std::string name;
  int method = 0;  // 0 stored, 8 deflated
  std::uint64_t compressedSize = 0;
  std::string crc;
  std::uint64_t size = 0;
  std::string sha1;  // of the data, checked against the CRC by zipfile
};

class ArchiveZipTest : public testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs a Python script with zipfile, zlib and hashlib imported.
  std::string python(const std::string& script) const {
    return runPython(dir_.path(), "import hashlib, os, zipfile, zlib\n" + script);
  }

  // Makes `name` with Python's zipfile from (entry name, data expression,
  // method) triples.
  void makeZip(const std::string& name, const std::vector<std::array<std::string, 3>>& entries) const {
    std::string script = "with zipfile.ZipFile('" + name + "', 'w') as z:\n    pass\n";
    for (const auto& [entry, data, method] : entries) {
      script += "    z.writestr(zipfile.ZipInfo(" + entry + "), " + data + ", zipfile." + method + ")\n";
    }
    python(script);
  }

  // The entries of a zip in order, as Python reads them (the data is read,
  // so a damaged entry fails the script).
  std::vector<ZipRecord> readBack(const fs::path& zip) const {
    const std::string out = python(
        "with zipfile.ZipFile(" + quoted(zip) + ") as z:\n"
        "    for i in z.infolist():\n"
        "        print(i.filename, i.compress_type, i.compress_size, '%08x' % i.CRC, i.file_size,\n"
        "              hashlib.sha1(z.read(i)).hexdigest(), sep='|')\n");
    std::vector<ZipRecord> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
      if (fields.size() != 6) continue;
      records.push_back({fields[0], std::stoi(fields[1]), std::stoull(fields[2]), fields[3], std::stoull(fields[4]),
                         fields[5]});
    }
    return records;
  }

  // The data of one entry, as Python reads it.
  std::string readEntry(const fs::path& zip, const std::string& name) const {
    python("with zipfile.ZipFile(" + quoted(zip) + ") as z: open('entry.out', 'wb').write(z.read('" + name + "'))\n");
    const std::string data = readFile(dir_ / "entry.out");
    fs::remove(dir_ / "entry.out");
    return data;
  }

  std::vector<std::string> namesIn(const fs::path& zip) const {
    std::vector<std::string> names;
    for (const auto& record : readBack(zip)) names.push_back(record.name);
    return names;
  }

  static std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

  // A standard fixture: set.zip with four entries.
  fs::path makeSet() const {
    makeZip("set.zip", {{{"'a.bin'", "b'alpha' * 100", "ZIP_DEFLATED"}},
                        {{"'b.bin'", "b'bravo'", "ZIP_STORED"}},
                        {{"'dir/c.bin'", "b'charlie' * 50", "ZIP_DEFLATED"}},
                        {{"'empty.bin'", "b''", "ZIP_STORED"}}});
    return path("set.zip");
  }

  TempDir dir_;
};

using Names = std::vector<std::string>;

std::vector<std::string> entryNames(Archive& archive) {
  std::vector<std::string> names;
  for (const auto& entry : archive.getEntries()) names.push_back(entry->getPath());
  return names;
}

// ---- reading -------------------------------------------------------------

TEST_F(ArchiveZipTest, ListsEveryHeaderInOrderWithSizeAndCrc) {
  const fs::path zip = makeSet();
  const auto expected = readBack(zip);
  ArchiveZip archive(zip);
  EXPECT_EQ(archive.getPath(), zip);
  const auto entries = archive.getEntries();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]->getPath(), expected[i].name);
    EXPECT_EQ(entries[i]->getSize(), expected[i].size);
    EXPECT_EQ(entries[i]->getSizeString(), std::to_string(expected[i].size));
    EXPECT_EQ(entries[i]->getCRC32String(), expected[i].crc);
    EXPECT_EQ(entries[i]->getSHA1(), expected[i].sha1);
    EXPECT_EQ(entries[i]->getArchivePath(), zip.string());
    EXPECT_EQ(entries[i]->getType(), ArchiveType::Zip);
  }
  EXPECT_EQ(entries[3]->getSHA1(), emptySha1);
  EXPECT_NE(archive.getEntry("a.bin"), archive.getEntry("a.bin"));  // fresh copies
}

// A SHA-1 computed through one copy serves every copy of the same load; a
// new load reads the data again.
TEST_F(ArchiveZipTest, Sha1IsSharedByTheCopiesOfOneLoad) {
  const fs::path zip = makeSet();
  ArchiveZip archive(zip);
  const auto first = archive.getEntry("a.bin");
  const auto second = archive.getEntry("a.bin");
  const std::string sha1 = first->getSHA1();
  ASSERT_EQ(sha1, readBack(zip)[0].sha1);
  fs::rename(zip, path("moved.zip"));
  LogCapture log;
  EXPECT_EQ(second->getSHA1(), sha1);
  EXPECT_TRUE(second->checkData());
  EXPECT_TRUE(log.errors().empty());

  makeZip("set.zip", {{{"'a.bin'", "b'other data'", "ZIP_DEFLATED"}}});
  ASSERT_TRUE(archive.load());
  EXPECT_EQ(archive.getEntry("a.bin")->getSHA1(), readBack(zip)[0].sha1);
  EXPECT_NE(archive.getEntry("a.bin")->getSHA1(), sha1);
}

TEST_F(ArchiveZipTest, CrcTextIsZeroFilled) {
  // Find a short text whose CRC-32 is below 0x10000000.
  python(
      "i = 0\n"
      "while zlib.crc32(b'%d' % i) >= 0x10000000: i += 1\n"
      "with zipfile.ZipFile('low.zip', 'w') as z: z.writestr('low.bin', b'%d' % i)\n");
  ArchiveZip archive(path("low.zip"));
  const auto entry = archive.getEntry("low.bin");
  ASSERT_TRUE(entry);
  EXPECT_LT(entry->getCRC32(), 0x10000000u);
  EXPECT_EQ(entry->getCRC32String(), readBack(path("low.zip"))[0].crc);
  EXPECT_EQ(entry->getCRC32String()[0], '0');
}

TEST_F(ArchiveZipTest, BackslashAndSlashNamesAreFoundEitherWay) {
  makeZip("win.zip", {{{"'dir\\\\a.bin'", "b'one'", "ZIP_STORED"}}, {{"'sub/b.bin'", "b'two'", "ZIP_STORED"}}});
  ArchiveZip archive(path("win.zip"));
  EXPECT_EQ(entryNames(archive), (Names{"dir/a.bin", "sub/b.bin"}));
  for (const char* name : {"dir/a.bin", "dir\\a.bin", "dir//a.bin"}) {
    const auto entry = archive.getEntry(name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->getSHA1(), "fe05bcdcdc4928012781a5f1a2a77cbb5398e106") << name;  // "one"
  }
  EXPECT_TRUE(archive.getEntry("sub\\b.bin"));
  EXPECT_FALSE(archive.getEntry("DIR/a.bin"));
  EXPECT_FALSE(archive.getEntry("a.bin"));
}

TEST_F(ArchiveZipTest, TwoEntriesOfOneNameFirstIsFound) {
  python(
      "import warnings\nwarnings.simplefilter('ignore')\n"
      "with zipfile.ZipFile('twice.zip', 'w') as z:\n"
      "    z.writestr('same.bin', b'first')\n    z.writestr('same.bin', b'second one')\n");
  ArchiveZip archive(path("twice.zip"));
  EXPECT_EQ(entryNames(archive), (Names{"same.bin", "same.bin"}));
  const auto entry = archive.getEntry("same.bin");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getSize(), 5u);
}

TEST_F(ArchiveZipTest, EmptyZipLoadsWithoutEntries) {
  python("zipfile.ZipFile('empty.zip', 'w').close()\n");
  ArchiveZip archive(path("empty.zip"));
  LogCapture log;
  EXPECT_TRUE(archive.load());
  EXPECT_TRUE(archive.getEntries().empty());
  EXPECT_FALSE(archive.getEntry("x"));
  EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArchiveZipTest, Sha1OfAnEntryLargerThanOneChunk) {
  python(
      "data = bytes(range(256)) * (9 * 4096 + 3)\n"
      "with zipfile.ZipFile('big.zip', 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('big.bin', data)\n");
  ArchiveZip archive(path("big.zip"));
  const auto entry = archive.getEntry("big.bin");
  ASSERT_TRUE(entry);
  EXPECT_GT(entry->getSize(), 8388608u);
  EXPECT_EQ(entry->getSHA1(), readBack(path("big.zip"))[0].sha1);
}

TEST_F(ArchiveZipTest, EntryWhoseDataFailsItsCrc) {
  makeZip("bad.zip", {{{"'good.bin'", "b'fine data'", "ZIP_STORED"}},
                      {{"'bad.bin'", "b'0123456789' * 10", "ZIP_STORED"}}});
  std::string bytes = readFile(path("bad.zip"));
  bytes[bytes.find("0123456789") + 3] ^= 0x55;
  writeFile(path("bad.zip"), bytes);

  ArchiveZip archive(path("bad.zip"));
  LogCapture log;
  EXPECT_EQ(archive.getEntry("bad.bin")->getSHA1(), "");
  EXPECT_EQ(log.errorCount("can't access: " + path("bad.zip").string()), 1);
  EXPECT_FALSE(archive.getEntry("good.bin")->getSHA1().empty());

  // Extraction fails too and leaves nothing at the destination.
  EXPECT_FALSE(archive.decompressFile({"bad.bin", path("out/bad.bin")}));
  EXPECT_EQ(log.errorCount("can't decompress file: bad.bin in: " + path("bad.zip").string()), 1);
  EXPECT_FALSE(fs::exists(path("out/bad.bin")));
  EXPECT_TRUE(fs::is_empty(path("out")));
}

TEST_F(ArchiveZipTest, UnreadableZipsFailToLoad) {
  const std::string good = readFile(makeSet());
  std::string damagedDirectory = good;
  for (std::size_t at = damagedDirectory.find("PK\x01\x02"); at != std::string::npos;
       at = damagedDirectory.find("PK\x01\x02", at + 1))
    damagedDirectory[at + 2] = 'X';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"damaged central directory", damagedDirectory},
      {"signature only", "PK\x03\x04"},
      {"eleven bytes", std::string("PK\x03\x04", 4) + "1234567"},
  };
  for (const auto& [what, contents] : cases) {
    writeFile(path("broken.zip"), contents);
    ArchiveZip archive(path("broken.zip"));
    LogCapture log;
    EXPECT_FALSE(archive.load()) << what;
    EXPECT_TRUE(archive.getEntries().empty()) << what;
    EXPECT_GE(log.errorCount("can't access: " + path("broken.zip").string()), 1) << what;
  }
  ArchiveZip missing(path("missing.zip"));
  LogCapture log;
  EXPECT_FALSE(missing.load());
  EXPECT_EQ(log.errorCount("can't access: " + path("missing.zip").string()), 1);
}

// ---- copyFiles -----------------------------------------------------------

TEST_F(ArchiveZipTest, CopyKeepsCompressedDataAndReplacesSameName) {
  python(
      "data = b''.join(b'%d,' % i for i in range(20000))\n"
      "with zipfile.ZipFile('src.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
      "    z.writestr('rom.bin', data)\n    z.writestr('other.bin', b'x' * 1000)\n"
      "with zipfile.ZipFile('dst.zip', 'w') as z:\n"
      "    z.writestr('kept.bin', b'kept')\n    z.writestr('new.bin', b'old version')\n");
  ArchiveZip source(path("src.zip"));
  EXPECT_TRUE(source.copyFiles({{"rom.bin", "new.bin"}}, path("dst.zip"), false));

  const auto before = readBack(path("src.zip"));
  const auto after = readBack(path("dst.zip"));
  ASSERT_EQ(after.size(), 2u);
  std::map<std::string, ZipRecord> byName;
  for (const auto& record : after) byName[record.name] = record;
  ASSERT_TRUE(byName.count("kept.bin") && byName.count("new.bin"));
  EXPECT_EQ(readEntry(path("dst.zip"), "kept.bin"), "kept");
  EXPECT_EQ(byName["new.bin"].crc, before[0].crc);
  EXPECT_EQ(byName["new.bin"].sha1, before[0].sha1);
  EXPECT_EQ(byName["new.bin"].method, 8);
  EXPECT_EQ(byName["new.bin"].compressedSize, before[0].compressedSize);  // level 1 data, not recompressed
}

TEST_F(ArchiveZipTest, CopyIntoMissingTargetCreatesItAndItsFolderWhenAsked) {
  ArchiveZip source(makeSet());
  EXPECT_TRUE(source.copyFiles({{"a.bin", "x/a.bin"}, {"dir\\c.bin", "c.bin"}}, path("new/deep/t.zip"), true));
  EXPECT_EQ(namesIn(path("new/deep/t.zip")), (Names{"x/a.bin", "c.bin"}));  // in sorted pair order

  LogCapture log;
  EXPECT_FALSE(source.copyFiles({{"a.bin", "a.bin"}}, path("absent/t.zip"), false));
  EXPECT_EQ(log.errorCount("can't access: " + path("absent/t.zip").string()), 1);
  EXPECT_FALSE(fs::exists(path("absent")));
}

TEST_F(ArchiveZipTest, CopyWithNothingToCopyReturnsFalseAndMakesNoTarget) {
  ArchiveZip source(makeSet());
  EXPECT_FALSE(source.copyFiles({}, path("t1.zip"), false));
  EXPECT_FALSE(source.copyFiles({{"nothere.bin", "x.bin"}}, path("t2.zip"), false));
  EXPECT_FALSE(fs::exists(path("t1.zip")));
  EXPECT_FALSE(fs::exists(path("t2.zip")));
  // A copied pair followed by an unknown name still counts as a success.
  EXPECT_TRUE(source.copyFiles({{"a.bin", "a.bin"}, {"zz.bin", "zz.bin"}}, path("t3.zip"), false));
  EXPECT_EQ(namesIn(path("t3.zip")), Names{"a.bin"});
  // Nothing but the zips themselves is left in the folder.
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(dir_.path())) names.insert(item.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"set.zip", "t3.zip"}));
}

TEST_F(ArchiveZipTest, CopyTwoPairsForOneTargetNameTakesTheFirstSorted) {
  ArchiveZip source(makeSet());
  EXPECT_TRUE(source.copyFiles({{"b.bin", "same.bin"}, {"a.bin", "same.bin"}, {"b.bin", "same\\..\\x"}},
                               path("t.zip"), false));
  const auto records = readBack(path("t.zip"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "same.bin");
  EXPECT_EQ(records[0].sha1, readBack(path("set.zip"))[0].sha1);  // a.bin sorts before b.bin
  EXPECT_EQ(records[1].name, "same/../x");  // names are written with '/' and kept as given
}

TEST_F(ArchiveZipTest, CopyFromAnUnreadableSourceFails) {
  writeFile(path("junk.zip"), "PK\x03\x04 not a zip");
  ArchiveZip source(path("junk.zip"));
  LogCapture log;
  EXPECT_FALSE(source.copyFiles({{"a.bin", "a.bin"}}, path("t.zip"), true));
  EXPECT_GE(log.errorCount("can't access: " + path("junk.zip").string()), 1);
  EXPECT_FALSE(fs::exists(path("t.zip")));
}

// ---- removeFiles ---------------------------------------------------------

TEST_F(ArchiveZipTest, RemoveSomeEntriesKeepsTheOthers) {
  ArchiveZip archive(makeSet());
  EXPECT_TRUE(archive.removeFiles({"dir\\c.bin", "a.bin", "a.bin"}, true));
  EXPECT_EQ(namesIn(path("set.zip")), (Names{"b.bin", "empty.bin"}));
  EXPECT_EQ(entryNames(archive), (Names{"b.bin", "empty.bin"}));  // read again
}

TEST_F(ArchiveZipTest, RemovingTheLastEntryDeletesTheZipOnlyWithTheFlag) {
  makeZip("one.zip", {{{"'a.bin'", "b'a'", "ZIP_STORED"}}});
  fs::copy_file(path("one.zip"), path("two.zip"));
  LogCapture log;
  ArchiveZip deleted(path("one.zip"));
  EXPECT_TRUE(deleted.removeFile("a.bin", true));
  EXPECT_FALSE(fs::exists(path("one.zip")));

  ArchiveZip kept(path("two.zip"));
  EXPECT_TRUE(kept.removeFile("a.bin", false));
  ASSERT_TRUE(fs::exists(path("two.zip")));
  EXPECT_TRUE(namesIn(path("two.zip")).empty());
  EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArchiveZipTest, RemoveWithEmptyListFailsButStillDeletesAZipWithoutEntries) {
  python("zipfile.ZipFile('empty.zip', 'w').close()\n");
  const fs::path set = makeSet();
  LogCapture log;
  ArchiveZip full(set);
  EXPECT_FALSE(full.removeFiles({}, true));
  EXPECT_EQ(log.errorCount("can't remove files from: " + set.string()), 1);
  EXPECT_EQ(namesIn(set).size(), 4u);

  ArchiveZip empty(path("empty.zip"));
  EXPECT_FALSE(empty.removeFiles({}, true));
  EXPECT_EQ(log.errorCount("can't remove files from: " + path("empty.zip").string()), 1);
  EXPECT_FALSE(fs::exists(path("empty.zip")));
}

TEST_F(ArchiveZipTest, RemoveOfUnknownNamesOrFromMissingZipFails) {
  const fs::path set = makeSet();
  LogCapture log;
  ArchiveZip archive(set);
  EXPECT_FALSE(archive.removeFiles({"nothere.bin"}, true));
  EXPECT_EQ(log.errorCount("can't remove files from: " + set.string()), 1);
  EXPECT_EQ(namesIn(set).size(), 4u);

  ArchiveZip missing(path("missing.zip"));
  EXPECT_FALSE(missing.removeFile("a.bin", true));
  EXPECT_EQ(log.errorCount("can't access: " + path("missing.zip").string()), 1);
}

// ---- decompressFiles -----------------------------------------------------

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(ArchiveZipTest, DecompressWritesChosenPathsMakingFoldersAndReplacingFiles) {
  ArchiveZip archive(makeSet());
  writeFile(path("out/existing.bin"), "to be replaced");
  EXPECT_TRUE(archive.decompressFiles({{"a.bin", path("out/new/deeper/x.bin")},
                                       {"dir\\c.bin", path("out/existing.bin")},
                                       {"empty.bin", path("out/empty.bin")}}));
  EXPECT_EQ(readFile(path("out/new/deeper/x.bin")), repeated("alpha", 100));
  EXPECT_EQ(readFile(path("out/existing.bin")), repeated("charlie", 50));
  EXPECT_TRUE(fs::is_regular_file(path("out/empty.bin")));
  EXPECT_EQ(fs::file_size(path("out/empty.bin")), 0u);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 3);
}

TEST_F(ArchiveZipTest, DecompressOfAnUnknownNameFails) {
  ArchiveZip archive(makeSet());
  LogCapture log;
  EXPECT_FALSE(archive.decompressFile({"nothere.bin", path("out.bin")}));
  EXPECT_EQ(log.errorCount("can't decompress file: nothere.bin in: " + path("set.zip").string()), 1);
  EXPECT_FALSE(fs::exists(path("out.bin")));
  EXPECT_FALSE(archive.decompressFiles({}));
}

// ---- compressFilesAs -----------------------------------------------------

TEST_F(ArchiveZipTest, CompressIntoMissingZipInMissingFolderCreatesBoth) {
  writeFile(path("files/rom.bin"), std::string(5000, 'r'));
  writeFile(path("files/x.bin"), "x");
  ArchiveZip archive(path("made/here/set.zip"));
  EXPECT_TRUE(archive.compressFilesAs({{path("files/rom.bin"), "sub\\rom.bin"}, {path("files/x.bin"), "x.bin"}}));
  const auto records = readBack(path("made/here/set.zip"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "sub/rom.bin");
  EXPECT_EQ(records[0].method, 8);  // deflated
  EXPECT_LT(records[0].compressedSize, 100u);
  EXPECT_EQ(records[0].size, 5000u);
  EXPECT_EQ(readEntry(path("made/here/set.zip"), "x.bin"), "x");
  EXPECT_EQ(entryNames(archive), (Names{"sub/rom.bin", "x.bin"}));  // read again
}

TEST_F(ArchiveZipTest, CompressReplacesSameNamedEntriesAndKeepsOthers) {
  makeZip("set.zip", {{{"'dir\\\\a.bin'", "b'old'", "ZIP_STORED"}}, {{"'keep.bin'", "b'keep'", "ZIP_STORED"}}});
  writeFile(path("new.bin"), "new");
  writeFile(path("other.bin"), "other");
  ArchiveZip archive(path("set.zip"));
  // Two files for one name in one call end as one entry: the later in sorted order.
  EXPECT_TRUE(archive.compressFilesAs({{path("other.bin"), "dir/a.bin"}, {path("new.bin"), "dir/a.bin"}}));
  EXPECT_EQ(namesIn(path("set.zip")), (Names{"keep.bin", "dir/a.bin"}));
  EXPECT_EQ(readEntry(path("set.zip"), "keep.bin"), "keep");
  EXPECT_EQ(readEntry(path("set.zip"), "dir/a.bin"), "other");
}

TEST_F(ArchiveZipTest, CompressStopsAtAFileThatCannotBeRead) {
  const fs::path set = makeSet();
  writeFile(path("good.bin"), "good");
  LogCapture log;
  ArchiveZip archive(set);
  // Sorted: good.bin is added, missing.bin fails and ends the call.
  EXPECT_FALSE(archive.compressFilesAs({{path("missing.bin"), "m.bin"}, {path("good.bin"), "g.bin"}}));
  EXPECT_EQ(log.errorCount("can't add file: " + path("missing.bin").string() + " to: " + set.string()), 1);
  EXPECT_EQ(namesIn(set), (Names{"a.bin", "b.bin", "dir/c.bin", "empty.bin", "g.bin"}));
  EXPECT_FALSE(archive.compressFilesAs({}));
}

TEST_F(ArchiveZipTest, CompressFilesUsesTheFileNameOnly) {
  writeFile(path("deep/folder/x.bin"), "x");
  writeFile(path("deep/y.bin"), "y");
  ArchiveZip archive(path("t.zip"));
  EXPECT_TRUE(archive.compressFiles({path("deep/folder/x.bin")}));
  EXPECT_TRUE(archive.compressFile(path("deep/y.bin")));
  EXPECT_EQ(namesIn(path("t.zip")), (Names{"x.bin", "y.bin"}));
}

// ---- renameFiles ---------------------------------------------------------

TEST_F(ArchiveZipTest, RenameSwapsNamesAndMovesIntoFolders) {
  const fs::path set = makeSet();
  ArchiveZip archive(set);
  EXPECT_TRUE(archive.renameFiles({{"a.bin", "b.bin"}, {"b.bin", "a.bin"}, {"dir\\c.bin", "new/dir/c.bin"}}));
  EXPECT_EQ(readEntry(set, "b.bin"), repeated("alpha", 100));
  EXPECT_EQ(readEntry(set, "a.bin"), "bravo");
  EXPECT_EQ(readEntry(set, "new/dir/c.bin"), repeated("charlie", 50));
  EXPECT_EQ(entryNames(archive), (Names{"b.bin", "a.bin", "new/dir/c.bin", "empty.bin"}));  // read again
}

TEST_F(ArchiveZipTest, RenameRefusesInvalidListsAndChangesNothing) {
  const fs::path set = makeSet();
  const Names original = {"a.bin", "b.bin", "dir/c.bin", "empty.bin"};
  const std::vector<std::pair<const char*, PathPairList>> refused = {
      {"onto a name that stays", {{"a.bin", "b.bin"}}},
      {"onto itself", {{"a.bin", "a.bin"}}},
      {"onto itself with a backslash", {{"dir/c.bin", "dir\\c.bin"}}},
      {"unknown old name", {{"nothere.bin", "x.bin"}}},
      {"one valid, one invalid", {{"a.bin", "z.bin"}, {"b.bin", "empty.bin"}}},
  };
  for (const auto& [what, pairs] : refused) {
    LogCapture log;
    ArchiveZip archive(set);
    EXPECT_FALSE(archive.renameFiles(pairs)) << what;
    EXPECT_EQ(log.errorCount("can't rename files in: " + set.string()), 1) << what;
    EXPECT_EQ(namesIn(set), original) << what;
  }
  // Two entries given one new name: refused by the library, nothing is changed.
  LogCapture log;
  ArchiveZip archive(set);
  EXPECT_FALSE(archive.renameFiles({{"a.bin", "same.bin"}, {"b.bin", "same.bin"}}));
  EXPECT_EQ(log.errorCount("can't rename files in: " + set.string()), 1);
  EXPECT_EQ(namesIn(set), original);
}

TEST_F(ArchiveZipTest, RenameWithEmptyListReturnsFalseSilently) {
  ArchiveZip archive(makeSet());
  LogCapture log;
  EXPECT_FALSE(archive.renameFiles({}));
  EXPECT_TRUE(log.errors().empty());
}

}  // namespace
