// Every file the archive layer writes (extracted files, new and changed zip
// and 7z archives, copies) appears under its final name only complete: while
// it is written it bears a temporary name (base/StagedFile.h) beside its
// place. A write that is killed leaves nothing but temporary-name files and
// the untouched original; a write that fails (a full disk) leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "ArchiveTestSupport.h"
#include "Fixtures.h"
#include "SevenZipTestFixtures.h"
#include "archive/ArchiveBit7z.h"
#include "archive/ArchiveZip.h"
#include "base/StagedFile.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// What a path is at one moment: absent, or a file of an inode and a size.
struct Identity {
  ino_t inode = 0;
  off_t size = -1;
  bool operator<(const Identity& other) const {
    return inode != other.inode ? inode < other.inode : size < other.size;
  }
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_size};
}

bool anyTemporaryIn(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (isTemporaryName(it->path().filename().string())) return true;
  return false;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// Writes a zip of the files (name in the zip = file name) without
// compression, which is quick to make and to read.
void makeStoredZip(const fs::path& zip, const std::vector<fs::path>& files) {
  std::string command = "python3 -c 'import sys, zipfile, os\n"
                        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                        "    for f in sys.argv[2:]: z.write(f, os.path.basename(f))' " + shellQuote(zip.string());
  for (const auto& file : files) command += " " + shellQuote(file.string());
  const auto result = runCommand(command);
  ASSERT_EQ(result.exitCode, 0) << result.output;
}

// One write of the layer: into the folder `out`, at `target` there.
struct WriteCase {
  const char* name;
  const char* target;  // name in out
  bool existing;       // a file is at the target before the write (a zip, or a 7z for ".7z")
  std::function<bool(const fs::path& sources, const fs::path& out)> write;
};

// Sources for the writes: a big file and "small.bin", and a zip and a 7z
// holding both.
class StagedWriteTest : public ::testing::TestWithParam<WriteCase> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    sources_ = new TempDir;
    const fs::path folder = sources_->path();
    writeFile(folder / "big.bin", patternBytes(8u << 20, 41));
    writeFile(folder / "small.bin", "small");
    makeStoredZip(folder / "src.zip", {folder / "big.bin", folder / "small.bin"});
    sevenzip_test::runSevenZip("a -mx0 src.7z big.bin small.bin", folder);
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }

  void SetUp() override {
    out = dir / "out";
    fs::create_directories(out);
    if (GetParam().existing) {
      const fs::path target = out / GetParam().target;
      if (target.extension() == ".7z") {
        ASSERT_TRUE(ArchiveBit7z(target).compressFilesAs({{sources() / "small.bin", "small.bin"}}));
      } else {
        makeStoredZip(target, {sources() / "small.bin", sources() / "big.bin"});
      }
    }
  }

  static fs::path sources() { return sources_->path(); }

  static TempDir* sources_;
  TempDir dir;
  fs::path out;
};

TempDir* StagedWriteTest::sources_ = nullptr;

TEST_P(StagedWriteTest, TheFinalNameShowsOnlyTheOldOrTheCompleteFile) {
  const fs::path target = out / GetParam().target;
  const Identity original = identityOf(target);
  std::set<Identity> seen;
  std::atomic<bool> done{false};
  bool sawTemporary = false;
  std::thread watcher([&] {
    while (!done) {
      seen.insert(identityOf(target));
      sawTemporary = sawTemporary || anyTemporaryIn(out);
    }
  });
  const bool written = GetParam().write(sources(), out);
  done = true;
  watcher.join();
  ASSERT_TRUE(written);
  const Identity final = identityOf(target);
  ASSERT_GT(final.size, 0);
  EXPECT_TRUE(sawTemporary) << "the file was written under a temporary name";
  for (const Identity& identity : seen)
    EXPECT_TRUE(identity == original || identity == final) << "a partial file of " << identity.size << " bytes";
  EXPECT_EQ(namesIn(out), std::set<std::string>{GetParam().target});
}

TEST_P(StagedWriteTest, AKilledWriteLeavesOnlyTemporaryFilesBesideTheOriginal) {
  const fs::path target = out / GetParam().target;
  const Identity original = identityOf(target);
  const std::string before = GetParam().existing ? readFile(target) : "";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GetParam().write(sources(), out);
    _exit(0);
  }
  bool sawTemporary = false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (anyTemporaryIn(out)) {
      sawTemporary = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
  }
  ASSERT_TRUE(sawTemporary) << "the write ended before a temporary file was seen";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(identityOf(target), original);
  if (GetParam().existing) {
    EXPECT_EQ(readFile(target), before);
  }
  for (const auto& name : namesIn(out))
    if (name != GetParam().target) {
      EXPECT_TRUE(isTemporaryName(name)) << name;
    }
}

const WriteCase kWrites[] = {
    {"zip_extraction", "big.bin", false,
     [](const fs::path& src, const fs::path& out) { return ArchiveZip(src / "src.zip").decompressFile({"big.bin", out / "big.bin"}); }},
    {"zip_extraction_over_a_file", "big.bin", true,
     [](const fs::path& src, const fs::path& out) { return ArchiveZip(src / "src.zip").decompressFile({"big.bin", out / "big.bin"}); }},
    {"7z_extraction", "big.bin", false,
     [](const fs::path& src, const fs::path& out) { return ArchiveBit7z(src / "src.7z").decompressFile({"big.bin", out / "big.bin"}); }},
    {"new_zip", "new.zip", false,
     [](const fs::path& src, const fs::path& out) { return ArchiveZip(out / "new.zip").compressFileAs({src / "big.bin", "big.bin"}); }},
    {"changed_zip", "old.zip", true,
     [](const fs::path& src, const fs::path& out) { return ArchiveZip(out / "old.zip").compressFileAs({src / "big.bin", "other.bin"}); }},
    {"zip_copy", "copy.zip", false,
     [](const fs::path& src, const fs::path& out) {
       return ArchiveZip(src / "src.zip").copyFiles({{"big.bin", "big.bin"}}, out / "copy.zip", false);
     }},
    {"zip_entry_removed", "old.zip", true,
     [](const fs::path&, const fs::path& out) { return ArchiveZip(out / "old.zip").removeFile("small.bin", true); }},
    {"new_7z", "new.7z", false,
     [](const fs::path& src, const fs::path& out) { return ArchiveBit7z(out / "new.7z").compressFileAs({src / "big.bin", "big.bin"}); }},
    {"changed_7z", "old.7z", true,
     [](const fs::path& src, const fs::path& out) { return ArchiveBit7z(out / "old.7z").compressFileAs({src / "big.bin", "big.bin"}); }},
};

INSTANTIATE_TEST_SUITE_P(Writes, StagedWriteTest, ::testing::ValuesIn(kWrites),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A small file system that fills: every write into it fails and leaves
// nothing behind, and a zip it was to change stays as it was.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    disk = dir / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "mounting a small tmpfs is refused here: " << std::strerror(errno);
    mounted = true;
    writeFile(dir / "big.bin", patternBytes(4u << 20, 43));
    writeFile(dir / "small.bin", "small");
    makeZipOfFiles(dir / "src.zip", {{"big.bin", dir / "big.bin"}});
    sevenzip_test::runSevenZip("a -mx1 src.7z big.bin", dir.path());
    makeZipOfFiles(disk / "old.zip", {{"small.bin", dir / "small.bin"}});
  }
  void TearDown() override {
    if (mounted && ::umount(disk.c_str()) != 0) ::umount2(disk.c_str(), MNT_DETACH);
  }

  TempDir dir;
  fs::path disk;
  bool mounted = false;
};

TEST_F(FullDiskTest, AFailedWriteLeavesNothingAndTheOldZipIntact) {
  const std::string old = readFile(disk / "old.zip");
  const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
      {"zip extraction", [&] { return ArchiveZip(dir / "src.zip").decompressFile({"big.bin", disk / "big.bin"}); }},
      {"7z extraction", [&] { return ArchiveBit7z(dir / "src.7z").decompressFile({"big.bin", disk / "big.bin"}); }},
      {"new zip", [&] { return ArchiveZip(disk / "new.zip").compressFileAs({dir / "big.bin", "big.bin"}); }},
      {"changed zip", [&] { return ArchiveZip(disk / "old.zip").compressFileAs({dir / "big.bin", "big.bin"}); }},
      {"zip copy", [&] { return ArchiveZip(dir / "src.zip").copyFiles({{"big.bin", "big.bin"}}, disk / "c.zip", false); }},
      {"zip copy as stored", [&] { return ArchiveZip(dir / "src.zip").copyEntriesAsStored({{0, "big.bin"}}, disk / "s.zip"); }},
      {"new 7z", [&] { return ArchiveBit7z(disk / "new.7z").compressFileAs({dir / "big.bin", "big.bin"}); }},
  };
  LogCapture log;
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(write());
    EXPECT_EQ(namesIn(disk), std::set<std::string>{"old.zip"});
    EXPECT_EQ(readFile(disk / "old.zip"), old);
  }
}

}  // namespace
