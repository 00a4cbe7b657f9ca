// Copying files: the bytes and the permission bits arrive, an existing
// target is never written over, and a copy cut short by a full disk fails.
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/FileCopy.h"

namespace fs = std::filesystem;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

TEST(FileCopy, CopiesTheBytesAndThePermissions) {
  TempDir temp;
  for (const std::size_t size : {0u, 1u, 3u << 20}) {
    const std::string bytes = patternBytes(size, 5);
    writeFile(temp / "from", bytes);
    fs::permissions(temp / "from", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    copyFileContents(temp / "from", temp / "to");
    EXPECT_EQ(readFile(temp / "to"), bytes) << size;
    EXPECT_EQ(fs::status(temp / "to").permissions(), fs::status(temp / "from").permissions()) << size;
    fs::remove(temp / "to");
  }
}

TEST(FileCopy, NeverWritesOverAnExistingFile) {
  TempDir temp;
  writeFile(temp / "from", "new");
  writeFile(temp / "to", "old");
  EXPECT_THROW(copyFileContents(temp / "from", temp / "to"), fs::filesystem_error);
  EXPECT_EQ(readFile(temp / "to"), "old");
  EXPECT_THROW(copyFileContents(temp / "missing", temp / "other"), fs::filesystem_error);
}

TEST(FileCopy, ACopyCutShortByAFullDiskFails) {
  TempDir temp;
  fs::create_directories(temp / "small");
  if (::mount("tmpfs", (temp / "small").c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "mounting a tmpfs is refused here";
  }
  writeFile(temp / "from", patternBytes(1 << 20, 9));
  EXPECT_THROW(copyFileContents(temp / "from", temp / "small" / "to"), fs::filesystem_error);
  ::umount((temp / "small").c_str());
}

}  // namespace
