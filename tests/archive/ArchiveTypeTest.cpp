#include "archive/ArchiveType.h"

#include <gtest/gtest.h>

#include "archive/Archive.h"

namespace {

TEST(ArchiveType, KindByExtension) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"set.zip", ArchiveType::Zip},     {"set.ZIP", ArchiveType::Zip},       {"a.tar.7z", ArchiveType::SevenZip},
      {"x.Rar", ArchiveType::Rar},       {"disk.CHD", ArchiveType::Chd},      {"rom.bin", ArchiveType::File},
      {"noextension", ArchiveType::File}, {".zip", ArchiveType::File},        {"dir.zip/rom", ArchiveType::File},
      {"folder/set.7z", ArchiveType::SevenZip}, {"set.zip.", ArchiveType::File},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(getArchiveType(name), type) << name;
}

TEST(ArchiveType, ExtensionOfKind) {
  EXPECT_EQ(getArchiveExtension(ArchiveType::Chd), ".chd");
  EXPECT_EQ(getArchiveExtension(ArchiveType::Zip), ".zip");
  EXPECT_EQ(getArchiveExtension(ArchiveType::Rar), ".rar");
  EXPECT_EQ(getArchiveExtension(ArchiveType::SevenZip), ".7z");
  for (int other : {ArchiveType::File, ArchiveType::None, 0, 7, -1}) EXPECT_EQ(getArchiveExtension(other), "") << other;
}

TEST(ArchiveType, EntryNamesCompareWithEitherSeparator) {
  EXPECT_EQ(normalizeEntryName("dir\\sub//a.bin"), "dir/sub/a.bin");
  EXPECT_EQ(normalizeEntryName("\\\\lead"), "/lead");
  EXPECT_EQ(normalizeEntryName("../Up/X.bin"), "../Up/X.bin");
  EXPECT_EQ(normalizeEntryName(""), "");
}

}  // namespace
