#include "app/TextHelpers.h"

#include <gtest/gtest.h>

#include <clocale>

namespace fs = std::filesystem;

TEST(TextHelpers, SplitStringRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitString("Rebuilder/TypeNames/Bios", "/"), (V{"Rebuilder", "TypeNames", "Bios"}));
  EXPECT_EQ(splitString("a//b", "/"), (V{"a", "b"}));
  EXPECT_EQ(splitString("/a", "/"), (V{"", "a"}));
  EXPECT_EQ(splitString("a/", "/"), (V{"a"}));
  EXPECT_EQ(splitString("abc", "/"), (V{"abc"}));
  EXPECT_EQ(splitString("", "/"), V{});
}

TEST(TextHelpers, ToLower) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(toLower("GAME.ZIP"), "game.zip");
  EXPECT_EQ(toLower(""), "");
  EXPECT_EQ(toLower("\xC3\x84" "BC"), "\xC3\xA4" "bc");  // Ä -> ä
  EXPECT_EQ(toLower("A\xFF" "B"), "a\xFF" "b");          // invalid byte kept
}

TEST(TextHelpers, DigestToHex) {
  std::uint8_t digest[20] = {};
  EXPECT_EQ(digestToHex(digest), std::string(40, '0'));
  digest[0] = 0xAB;
  digest[19] = 0x0F;
  EXPECT_EQ(digestToHex(digest), "ab" + std::string(36, '0') + "0f");
}

TEST(TextHelpers, SortUniqueTreatsSeparatorsAlike) {
  std::vector<fs::path> paths{"b", "a/x", "a\\x", "a"};
  sortUnique(paths);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "a");
  EXPECT_EQ(paths[2], "b");

  std::vector<std::pair<fs::path, fs::path>> pairs{{"s", "2"}, {"s", "1"}, {"s", "2"}};
  sortUnique(pairs);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].second, "1");
  EXPECT_EQ(pairs[1].second, "2");

  std::vector<fs::path> cased{"A", "a"};
  sortUnique(cased);
  EXPECT_EQ(cased.size(), 2u);
}
