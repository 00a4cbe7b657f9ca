// 7z archives through the 7-Zip layer: listing, look-ups, SHA-1, extraction,
// copies, additions, removals and renames, each against fixtures made by the
// 7-Zip command-line tool.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <optional>
#include <thread>

#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveFactory.h"
#include "archive/ArchiveType.h"
#include "base/TemporaryArea.h"

namespace fs = std::filesystem;
using namespace testing_support;
using sevenzip_test::flipByte;
using sevenzip_test::runSevenZip;

namespace {

class Bit7zArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    writeFile(dir / "src" / "a.bin", patternBytes(150000, 11));
    writeFile(dir / "src" / "b.txt", std::string(40000, 'b'));
    writeFile(dir / "src" / "sub" / "c.dat", patternBytes(3000, 12));
    writeFile(dir / "src" / "empty", "");
  }

  // A 7z of the source files made by the tool with the switches given.
  fs::path make(const std::string& name, const std::string& switches = "") {
    runSevenZip("a " + switches + " " + shellQuote((dir / name).string()) + " a.bin b.txt sub empty", dir / "src");
    return dir / name;
  }

  // The entry of that name's content as another tool extracts it.
  std::map<std::string, std::shared_ptr<ArchiveEntry>> byName(Archive& archive) {
    std::map<std::string, std::shared_ptr<ArchiveEntry>> out;
    for (auto& entry : archive.getEntries()) out[entry->getPath()] = entry;
    return out;
  }

  // The names and contents of a 7z as the tool lists and extracts them.
  std::map<std::string, std::string> contentsOf(const fs::path& archive) {
    const fs::path out = dir / ("check-" + std::to_string(checks_++));
    runSevenZip("x -o" + shellQuote(out.string()) + " " + shellQuote(archive.string()), dir.path());
    std::map<std::string, std::string> contents;
    for (const auto& file : fs::recursive_directory_iterator(out))
      if (file.is_regular_file()) contents[fs::relative(file.path(), out).string()] = readFile(file.path());
    return contents;
  }

  TempDir dir;
  int checks_ = 0;
};

// Points the system's temporary area at a folder of the test while it lives.
class TemporaryAreaOverride {
 public:
  explicit TemporaryAreaOverride(const fs::path& folder) {
    const char* previous = getenv("TMPDIR");
    if (previous != nullptr) previous_ = previous;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryAreaOverride() {
    if (previous_)
      setenv("TMPDIR", previous_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TemporaryAreaOverride(const TemporaryAreaOverride&) = delete;
  TemporaryAreaOverride& operator=(const TemporaryAreaOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Every method the program meets in 7z archives lists, hashes and extracts alike.
struct MethodCase {
  const char* name;
  const char* switches;
  const char* method;  // as the tool's listing names it
};

class Bit7zMethodTest : public Bit7zArchiveTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(Bit7zMethodTest, ListsHashesAndExtractsEveryItem) {
  const fs::path archive = make("m.7z", GetParam().switches);
  const auto listing = runCommand(sevenZipTool() + " l -slt " + shellQuote(archive.string()));
  ASSERT_NE(listing.output.find(GetParam().method), std::string::npos) << listing.output;
  ArchiveBit7z reader(archive);
  ASSERT_TRUE(reader.load());
  auto entries = byName(reader);
  ASSERT_EQ(entries.size(), 5u);  // the folder "sub" is listed too
  ASSERT_TRUE(entries.count("sub"));
  for (const char* name : {"a.bin", "b.txt", "sub/c.dat", "empty"}) {
    SCOPED_TRACE(name);
    const fs::path source = dir / "src" / name;
    const auto& entry = entries.at(name);
    EXPECT_EQ(entry->getSize(), fs::file_size(source));
    EXPECT_EQ(entry->getSizeString(), std::to_string(fs::file_size(source)));
    EXPECT_EQ(entry->getCRC32String(), crcOfFile(source));
    EXPECT_EQ(entry->getSHA1(), sha1OfFile(source));
    EXPECT_EQ(entry->getType(), ArchiveType::SevenZip);
    EXPECT_EQ(entry->getArchivePath(), archive.string());
    const fs::path out = dir / "out" / GetParam().name / name;
    ASSERT_TRUE(reader.decompressFile({name, out}));
    EXPECT_EQ(readFile(out), readFile(source));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, Bit7zMethodTest,
                         ::testing::Values(MethodCase{"lzma2_solid", "-m0=lzma2 -ms=on", "Solid = +"},
                                           MethodCase{"lzma2_nonsolid", "-m0=lzma2 -ms=off", "LZMA2:"},
                                           MethodCase{"lzma", "-m0=lzma", "LZMA:"},
                                           MethodCase{"ppmd", "-m0=ppmd", "PPMD"},
                                           MethodCase{"bcj2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3", "BCJ2"},
                                           MethodCase{"copy", "-mx0", "Method = Copy"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(Bit7zArchiveTest, ConstructorTouchesNothingAndMissingArchiveFailsToLoad) {
  LogCapture log;
  ArchiveBit7z archive(dir / "missing.7z");
  EXPECT_EQ(archive.getPath(), dir / "missing.7z");
  EXPECT_FALSE(archive.load());
  EXPECT_EQ(log.count("can't read: " + (dir / "missing.7z").string()), 1u);
}

TEST_F(Bit7zArchiveTest, DamagedHeadersFailToLoadWithMessage) {
  const fs::path archive = make("d.7z");
  // Cut the archive short: the end header is gone.
  std::string data = readFile(archive);
  writeFile(archive, data.substr(0, data.size() / 2));
  LogCapture log;
  ArchiveBit7z reader(archive);
  EXPECT_FALSE(reader.load());
  EXPECT_TRUE(reader.getEntries().empty());
  EXPECT_GE(log.count("can't read: "), 1u);
}

TEST_F(Bit7zArchiveTest, NamesAreFoundWithEitherSeparator) {
  ArchiveBit7z archive(make("n.7z"));
  auto slash = archive.getEntry("sub/c.dat");
  auto backslash = archive.getEntry("sub\\c.dat");
  ASSERT_TRUE(slash);
  ASSERT_TRUE(backslash);
  EXPECT_EQ(slash->getCRC32(), backslash->getCRC32());
  EXPECT_FALSE(archive.getEntry("SUB/c.dat")) << "letter case matters";
  EXPECT_FALSE(archive.getEntry("nothing"));
}

TEST_F(Bit7zArchiveTest, OfTwoItemsWithOneNameTheFirstIsFound) {
  writeFile(dir / "src" / "x", "first");
  writeFile(dir / "src" / "y", "second!");
  runSevenZip("a two.7z x y", dir / "src");
  runSevenZip("rn two.7z y x", dir / "src");
  ArchiveBit7z archive(dir / "src" / "two.7z");
  const auto entries = archive.getEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->getPath(), "x");
  EXPECT_EQ(entries[1]->getPath(), "x");
  EXPECT_EQ(archive.getEntry("x")->getSize(), 5u);
}

TEST_F(Bit7zArchiveTest, EmptyArchiveHasNoEntriesAndIsReadAgainAtEveryLookUp) {
  runSevenZip("a empty.7z nothing-matches-*", dir.path());
  ArchiveBit7z archive(dir / "empty.7z");
  EXPECT_TRUE(archive.load());
  EXPECT_TRUE(archive.getEntries().empty());
  // Still not indexed: the next look-up reads the file again.
  fs::remove(dir / "empty.7z");
  fs::copy_file(make("full.7z"), dir / "empty.7z");
  EXPECT_TRUE(archive.getEntry("a.bin"));
}

TEST_F(Bit7zArchiveTest, EntriesAreCopiesWithTheirOwnCache) {
  ArchiveBit7z archive(make("c.7z"));
  auto first = archive.getEntry("b.txt");
  auto second = archive.getEntry("b.txt");
  ASSERT_NE(first.get(), second.get());
  EXPECT_EQ(first->getSHA1(), sha1OfFile(dir / "src" / "b.txt"));
  EXPECT_EQ(second->getSHA1(), first->getSHA1());
}

TEST_F(Bit7zArchiveTest, Sha1OfEveryItemIsRightAndADamagedItemSpoilsOnlyItself) {
  // Non-solid, stored: damage one item and keep the others readable.
  const fs::path archive = make("s.7z", "-mx0 -ms=off");
  ArchiveBit7z reader(archive);
  const auto entries = byName(reader);
  // a.bin is the first stored item after the 32-byte signature header.
  std::string data = readFile(archive);
  const std::string a = readFile(dir / "src" / "a.bin");
  const std::size_t at = data.find(a.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  flipByte(archive, at + 100);
  LogCapture log;
  EXPECT_EQ(entries.at("b.txt")->getSHA1(), sha1OfFile(dir / "src" / "b.txt"));
  EXPECT_EQ(entries.at("sub/c.dat")->getSHA1(), sha1OfFile(dir / "src" / "sub" / "c.dat"));
  EXPECT_EQ(entries.at("a.bin")->getSHA1(), "");
  const std::string message = "can't calculate sha1 of a.bin in: " + archive.string();
  EXPECT_EQ(log.count(message), 1u);
  // Asked again, it tries again.
  EXPECT_EQ(entries.at("a.bin")->getSHA1(), "");
  EXPECT_EQ(log.count(message), 2u);
}

TEST_F(Bit7zArchiveTest, OneSha1RequestHashesEveryEntryOfTheLoad) {
  const fs::path archive = make("solid.7z", "-ms=on");
  ArchiveBit7z reader(archive);
  auto entries = byName(reader);
  EXPECT_EQ(entries.at("sub/c.dat")->getSHA1(), sha1OfFile(dir / "src" / "sub" / "c.dat"));
  // The archive is gone: the other entries of the load answer from the one
  // test run that the first request made.
  fs::remove(archive);
  EXPECT_EQ(entries.at("a.bin")->getSHA1(), sha1OfFile(dir / "src" / "a.bin"));
  EXPECT_EQ(entries.at("b.txt")->getSHA1(), sha1OfFile(dir / "src" / "b.txt"));
}

TEST_F(Bit7zArchiveTest, InANonSolidArchiveOneSha1RequestTestsOnlyItsItem) {
  const fs::path archive = make("nonsolid.7z", "-ms=off");
  ArchiveBit7z reader(archive);
  auto entries = byName(reader);
  EXPECT_EQ(entries.at("sub/c.dat")->getSHA1(), sha1OfFile(dir / "src" / "sub" / "c.dat"));
  fs::remove(archive);
  LogCapture log;
  EXPECT_EQ(entries.at("a.bin")->getSHA1(), "") << "a.bin was not decoded along";
}

TEST_F(Bit7zArchiveTest, EntriesOfOneLoadHashOnSeveralThreadsAtOnce) {
  ArchiveBit7z reader(make("threads.7z", "-ms=on"));
  auto entries = byName(reader);
  std::vector<std::string> names{"a.bin", "b.txt", "sub/c.dat", "empty"};
  std::vector<std::string> digests(names.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] { digests[i] = entries.at(names[i])->getSHA1(); });
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(digests[i], sha1OfFile(dir / "src" / names[i])) << names[i];
}

TEST_F(Bit7zArchiveTest, Sha1OfAnEntryWhoseArchiveVanishedIsEmpty) {
  ArchiveBit7z reader(make("v.7z"));
  auto entry = reader.getEntry("b.txt");
  fs::remove(dir / "v.7z");
  LogCapture log;
  EXPECT_EQ(entry->getSHA1(), "");
  EXPECT_EQ(log.count("can't calculate sha1 of b.txt in: "), 1u);
}

TEST_F(Bit7zArchiveTest, MultiVolumeSetIsReadThroughItsFirstFile) {
  runSevenZip("a -v50k " + shellQuote((dir / "set.7z").string()) + " a.bin b.txt sub empty", dir / "src");
  ASSERT_TRUE(fs::exists(dir / "set.7z.002"));
  ArchiveBit7z archive(dir / "set.7z.001");
  ASSERT_TRUE(archive.load());
  auto entries = byName(archive);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries.at("a.bin")->getSHA1(), sha1OfFile(dir / "src" / "a.bin"));
  EXPECT_EQ(entries.at("a.bin")->getType(), ArchiveType::SevenZip);
  ASSERT_TRUE(archive.decompressFile({"sub/c.dat", dir / "out" / "c"}));
  EXPECT_EQ(readFile(dir / "out" / "c"), readFile(dir / "src" / "sub" / "c.dat"));
}

TEST_F(Bit7zArchiveTest, OneEntryToTwoDestinationsInFoldersThatDoNotExistYet) {
  ArchiveBit7z archive(make("t.7z"));
  const fs::path first = dir / "one" / "two" / "first";
  const fs::path second = dir / "three" / "second";
  writeFile(second, "old contents");
  ASSERT_TRUE(archive.decompressFiles({{"a.bin", first}, {"a.bin", second}, {"b.txt", dir / "b"}}));
  EXPECT_EQ(readFile(first), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(readFile(second), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(readFile(dir / "b"), readFile(dir / "src" / "b.txt"));
}

TEST_F(Bit7zArchiveTest, ExtractionWithAnUnknownNameFailsBeforeWritingAnything) {
  ArchiveBit7z archive(make("u.7z"));
  LogCapture log;
  EXPECT_FALSE(archive.decompressFiles({{"nope", dir / "x"}}));
  EXPECT_EQ(log.count("can't extract files from: " + (dir / "u.7z").string()), 1u);
  EXPECT_FALSE(archive.decompressFiles({{"nope", dir / "x"}, {"b.txt", dir / "y"}}));
  EXPECT_EQ(log.count("can't extract files from: " + (dir / "u.7z").string()), 2u);
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir / "y"));
  EXPECT_TRUE(archive.decompressFiles({{"b.txt", dir / "y"}}));
  EXPECT_EQ(readFile(dir / "y"), readFile(dir / "src" / "b.txt"));
}

TEST_F(Bit7zArchiveTest, CompressFilesAsCreatesANewArchiveAndItsFoldersWithLzma2) {
  const fs::path target = dir / "new" / "deeper" / "n.7z";
  ArchiveBit7z archive(target);
  ASSERT_TRUE(archive.compressFilesAs({{dir / "src" / "a.bin", "set/a.bin"}, {dir / "src" / "b.txt", "b.txt"}}));
  EXPECT_EQ(archive.getEntries().size(), 2u);
  const auto contents = contentsOf(target);
  EXPECT_EQ(contents.at("set/a.bin"), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(contents.at("b.txt"), readFile(dir / "src" / "b.txt"));
  const auto listing = runCommand(sevenZipTool() + " l -slt " + shellQuote(target.string()));
  EXPECT_NE(listing.output.find("LZMA2"), std::string::npos) << listing.output;
  // Nothing but the archive is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Bit7zArchiveTest, CompressFilesAsIntoAnExistingArchiveReplacesByNameAndKeepsTheRest) {
  const fs::path target = make("e.7z");
  writeFile(dir / "newb", "a new b");
  ArchiveBit7z archive(target);
  ASSERT_TRUE(archive.compressFilesAs({{dir / "newb", "b.txt"}, {dir / "newb", "zzz"}}));
  const auto contents = contentsOf(target);
  EXPECT_EQ(contents.at("b.txt"), "a new b");
  EXPECT_EQ(contents.count("zzz"), 0u) << "one file under two names is added once, under the first";
  EXPECT_EQ(contents.at("a.bin"), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(contents.at("sub/c.dat"), readFile(dir / "src" / "sub" / "c.dat"));
  EXPECT_EQ(archive.getEntry("b.txt")->getSize(), 7u);
}

TEST_F(Bit7zArchiveTest, FailedAdditionLeavesTheArchiveAsItWasAndNoFileBehind) {
  const fs::path target = make("f.7z");
  const std::string before = readFile(target);
  ArchiveBit7z archive(target);
  LogCapture log;
  EXPECT_FALSE(archive.compressFilesAs({{dir / "src" / "a.bin", "x"}, {dir / "no-such-file", "y"}}));
  EXPECT_EQ(log.count("can't add files to: " + target.string()), 1u);
  EXPECT_EQ(readFile(target), before);
  for (const auto& file : fs::directory_iterator(dir.path()))
    EXPECT_EQ(file.path().filename().string().find(".f.7z."), std::string::npos) << file.path();
}

TEST_F(Bit7zArchiveTest, WriteFailureMidwayLeavesTheArchiveAsItWasAndNoFileBehind) {
  // A file-size limit stands in for a full disk: writes past it fail.
  const fs::path target = make("full.7z", "-mx0");
  const std::string before = readFile(target);
  writeFile(dir / "big", patternBytes(400000, 99));
  ArchiveBit7z archive(target);
  LogCapture log;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = before.size() + 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool added = archive.compressFilesAs({{dir / "big", "big"}});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(added);
  EXPECT_EQ(log.count("can't add files to: " + target.string()), 1u);
  EXPECT_EQ(readFile(target), before);
  for (const auto& file : fs::directory_iterator(dir.path()))
    EXPECT_EQ(file.path().filename().string().find(".full.7z."), std::string::npos) << file.path();
}

TEST_F(Bit7zArchiveTest, AdditionToSomethingThatIsNot7zFails) {
  writeFile(dir / "plain.7z", "not an archive at all");
  ArchiveBit7z archive(dir / "plain.7z");
  LogCapture log;
  EXPECT_FALSE(archive.compressFilesAs({{dir / "src" / "a.bin", "a"}}));
  EXPECT_EQ(log.count("can't add files to: "), 1u);
  EXPECT_EQ(readFile(dir / "plain.7z"), "not an archive at all");
}

TEST_F(Bit7zArchiveTest, NewArchiveKeepsTheUsualPermissions) {
  ArchiveBit7z archive(dir / "p.7z");
  ASSERT_TRUE(archive.compressFilesAs({{dir / "src" / "b.txt", "b"}}));
  struct stat info;
  ASSERT_EQ(stat((dir / "p.7z").c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Bit7zArchiveTest, RemoveFilesDeletesNamedItemsAndTheEmptiedArchiveOnlyWithTheFlag) {
  const fs::path target = make("r.7z");
  ArchiveBit7z archive(target);
  ASSERT_TRUE(archive.removeFiles({"b.txt", "sub\\c.dat", "unknown"}, true));
  auto contents = contentsOf(target);
  EXPECT_EQ(contents.count("b.txt"), 0u);
  EXPECT_EQ(contents.count("sub/c.dat"), 0u);
  EXPECT_EQ(contents.count("a.bin"), 1u);
  ASSERT_TRUE(archive.removeFiles({"a.bin", "sub", "empty"}, false));
  EXPECT_TRUE(fs::exists(target)) << "without the flag the empty archive stays";
  EXPECT_TRUE(archive.getEntries().empty());

  const fs::path second = make("r2.7z");
  ArchiveBit7z other(second);
  ASSERT_TRUE(other.removeFiles({"a.bin", "b.txt", "sub/c.dat", "sub", "empty"}, true));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(Bit7zArchiveTest, RemoveFilesOnAnUnreadableArchiveKeepsTheFile) {
  writeFile(dir / "bad.7z", "garbage");
  ArchiveBit7z archive(dir / "bad.7z");
  LogCapture log;
  EXPECT_FALSE(archive.removeFiles({"a"}, true));
  EXPECT_EQ(log.count("can't read: "), 1u);
  EXPECT_EQ(log.count("can't remove files in: " + (dir / "bad.7z").string()), 1u);
  EXPECT_TRUE(fs::exists(dir / "bad.7z"));
}

TEST_F(Bit7zArchiveTest, RenameFilesIsAllOrNothing) {
  const fs::path target = make("n.7z");
  ArchiveBit7z archive(target);
  LogCapture log;
  const std::string before = readFile(target);
  EXPECT_FALSE(archive.renameFiles({{"a.bin", "b.txt"}})) << "b.txt stays, so the name is taken";
  EXPECT_FALSE(archive.renameFiles({{"a.bin", "a.bin"}})) << "a name to itself";
  EXPECT_FALSE(archive.renameFiles({})) << "nothing to rename, as for a zip";
  EXPECT_FALSE(archive.renameFiles({{"a.bin", "fresh"}, {"missing", "other"}})) << "one unknown name";
  EXPECT_FALSE(archive.renameFiles({{"a.bin", "same"}, {"b.txt", "same"}})) << "two items to one name";
  EXPECT_EQ(readFile(target), before);
  EXPECT_EQ(log.count("can't rename files in: " + target.string()), 4u) << log.text();

  ASSERT_TRUE(archive.renameFiles({{"a.bin", "b.txt"}, {"b.txt", "a.bin"}, {"sub/c.dat", "d/c2.dat"}}));
  const auto contents = contentsOf(target);
  EXPECT_EQ(contents.at("b.txt"), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(contents.at("a.bin"), readFile(dir / "src" / "b.txt"));
  EXPECT_EQ(contents.at("d/c2.dat"), readFile(dir / "src" / "sub" / "c.dat"));
  EXPECT_EQ(archive.getEntry("a.bin")->getSize(), 40000u);
}

TEST_F(Bit7zArchiveTest, CopyFilesRecompressesIntoATargetInAMissingFolder) {
  const fs::path source = make("src.7z");
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  ArchiveBit7z archive(source);
  const fs::path target = dir / "dest" / "set.7z";
  {
    TemporaryAreaOverride area(tmp);
    ASSERT_TRUE(archive.copyFiles({{"a.bin", "x/a.bin"}, {"sub/c.dat", "c.dat"}}, target, false));
  }
  const auto contents = contentsOf(target);
  EXPECT_EQ(contents.at("x/a.bin"), readFile(dir / "src" / "a.bin"));
  EXPECT_EQ(contents.at("c.dat"), readFile(dir / "src" / "sub" / "c.dat"));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary folder is gone";
  EXPECT_EQ(archive.getEntries().size(), 5u);
}

TEST_F(Bit7zArchiveTest, CopyFilesToAZipTargetAndFailedCopiesCleanUp) {
  const fs::path source = make("src.7z");
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  ArchiveBit7z archive(source);
  LogCapture log;
  {
    TemporaryAreaOverride area(tmp);
    EXPECT_TRUE(archive.copyFiles({{"b.txt", "b.txt"}}, dir / "z" / "t.zip", false));
    EXPECT_FALSE(archive.copyFiles({{"missing", "m"}}, dir / "z" / "u.7z", false));
    EXPECT_FALSE(archive.copyFiles({{"b.txt", "../escape"}}, dir / "z" / "v.7z", false));
    EXPECT_FALSE(archive.copyFiles({{"b.txt", "/abs/escape"}}, dir / "z" / "v.7z", false));
  }
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_FALSE(fs::exists(dir / "z" / "u.7z"));
  EXPECT_FALSE(fs::exists(dir / "escape"));
  const auto listing = runCommand("python3 -c 'import zipfile,sys;z=zipfile.ZipFile(sys.argv[1]);"
                                  "print(z.read(\"b.txt\")==open(sys.argv[2],\"rb\").read())' " +
                                  shellQuote((dir / "z" / "t.zip").string()) + " " +
                                  shellQuote((dir / "src" / "b.txt").string()));
  EXPECT_EQ(listing.output, "True\n");
}

TEST_F(Bit7zArchiveTest, CopyFilesWorksInsideTheTemporaryArea) {
  const fs::path source = make("src.7z");
  const fs::path area = dir / "area";
  fs::create_directories(area);
  ArchiveBit7z archive(source);
  setTemporaryArea(area);
  EXPECT_TRUE(archive.copyFiles({{"a.bin", "a.bin"}}, dir / "t.7z", false));
  EXPECT_TRUE(fs::is_empty(area)) << "the copy's folder is gone";
  EXPECT_EQ(contentsOf(dir / "t.7z").at("a.bin"), readFile(dir / "src" / "a.bin"));
  // An area that is gone is not made again: the copy cannot start.
  setTemporaryArea(dir / "gone");
  EXPECT_THROW(archive.copyFiles({{"b.txt", "b.txt"}}, dir / "u.7z", false), fs::filesystem_error);
  setTemporaryArea({});
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_FALSE(fs::exists(dir / "u.7z"));
}

TEST_F(Bit7zArchiveTest, FactoryOpens7zBySignatureAndMakesArchivesByExtension) {
  const fs::path archive = make("f.7z");
  fs::copy_file(archive, dir / "no-extension");
  std::vector<std::shared_ptr<ArchiveEntry>> entries;
  auto opened = openArchiveOrEntry(dir / "no-extension", entries);
  ASSERT_TRUE(opened);
  EXPECT_NE(dynamic_cast<ArchiveBit7z*>(opened.get()), nullptr);
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_NE(dynamic_cast<ArchiveBit7z*>(createArchive(dir / "X.7Z").get()), nullptr);
  EXPECT_NE(dynamic_cast<ArchiveBit7z*>(createArchive(dir / "X.RAR").get()), nullptr);
  // A 7z signature on a file that is no 7z: a plain file after "can't read".
  writeFile(dir / "fake", std::string("7z\xBC\xAF\x27\x1C", 6) + "junk");
  LogCapture log;
  EXPECT_FALSE(openArchiveOrEntry(dir / "fake", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->getType(), ArchiveType::File);
  EXPECT_EQ(log.count("can't read: " + (dir / "fake").string()), 1u);
}

}  // namespace
