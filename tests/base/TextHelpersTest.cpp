#include "base/TextHelpers.h"

#include <gtest/gtest.h>

#include <clocale>

namespace fs = std::filesystem;

TEST(TextHelpers, SplitStringRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitString("Rebuilder/TypeNames/Bios", "/"), (V{"Rebuilder", "TypeNames", "Bios"}));
  EXPECT_EQ(splitString("a//b", "/"), (V{"a", "b"}));
  EXPECT_EQ(splitString("/a", "/"), (V{"", "a"}));
  EXPECT_EQ(splitString("a/", "/"), (V{"a"}));
  EXPECT_EQ(splitString("a//", "/"), (V{"a"}));
  EXPECT_EQ(splitString("/", "/"), (V{""}));
  EXPECT_EQ(splitString("abc", "/"), (V{"abc"}));
  EXPECT_EQ(splitString("", "/"), V{});
  EXPECT_EQ(splitString("a,b;;c", ",;"), (V{"a", "b", "c"}));
}

TEST(TextHelpers, ReplaceRunsAndReplaceAll) {
  EXPECT_EQ(replaceRuns("x:y?z", ":?", "_"), "x_y_z");
  EXPECT_EQ(replaceRuns("a??b", "?", "_"), "a_b");
  EXPECT_EQ(replaceRuns("::a::", ":", "_"), "_a_");
  EXPECT_EQ(replaceRuns("a/:b", "/:", ""), "ab");
  EXPECT_EQ(replaceRuns("plain", "/:", "_"), "plain");
  EXPECT_EQ(replaceRuns("", ":", "_"), "");
  EXPECT_EQ(replaceAll("#A#/#B#/#A#", "#A#", "x"), "x/#B#/x");
  EXPECT_EQ(replaceAll("#A#", "#A#", "$&$1$'"), "$&$1$'");  // taken literally
  EXPECT_EQ(replaceAll("#A#", "#A#", "#A#"), "#A#");       // never searched again
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("abc", "d", "x"), "abc");
}

// Texts far longer than any name: each helper handles them in one pass.
TEST(TextHelpers, VeryLongTexts) {
  const std::string longText(50000, 'a');
  EXPECT_EQ(splitString(longText + "/" + longText, "/"), (std::vector<std::string>{longText, longText}));
  EXPECT_EQ(replaceRuns(longText + std::string(50000, ':') + "b", ":", "_"), longText + "_b");
  EXPECT_EQ(replaceAll(longText, "aa", "b"), std::string(25000, 'b'));
}

TEST(TextHelpers, ToLower) {
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(toLower("GAME.ZIP"), "game.zip");
  EXPECT_EQ(toLower(".7Z"), ".7z");
  EXPECT_EQ(toLower("ABCDEF0123456789"), "abcdef0123456789");
  EXPECT_EQ(toLower(""), "");
  EXPECT_EQ(toLower("\xC3\x84" "BC"), "\xC3\xA4" "bc");                      // Ä -> ä
  EXPECT_EQ(toLower("\xCE\x91\xCE\x92\xCE\x93"), "\xCE\xB1\xCE\xB2\xCE\xB3");  // Greek ΑΒΓ -> αβγ
  EXPECT_EQ(toLower("\xD0\x96.CHD"), "\xD0\xB6.chd");                          // Cyrillic Ж -> ж
  EXPECT_EQ(toLower("\xF0\x9F\x98\x80X"), "\xF0\x9F\x98\x80x");                // emoji kept
  // Bytes that are no valid UTF-8 pass through; the letters around them are lowered.
  EXPECT_EQ(toLower("A\xFF" "B"), "a\xFF" "b");
  EXPECT_EQ(toLower("A\xC3"), "a\xC3");          // truncated sequence
  EXPECT_EQ(toLower("\xC0\xAF" "Z"), "\xC0\xAF" "z");  // overlong '/'
  EXPECT_EQ(toLower("\xED\xA0\x80Q"), "\xED\xA0\x80q");  // encoded surrogate
}

TEST(TextHelpers, DigestToHex) {
  std::uint8_t digest[20] = {};
  EXPECT_EQ(digestToHex(digest), std::string(40, '0'));
  digest[0] = 0xAB;
  digest[19] = 0x0F;
  EXPECT_EQ(digestToHex(digest), "ab" + std::string(36, '0') + "0f");
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(i * 13 + 7);
  EXPECT_EQ(digestToHex(digest), "0714212e3b4855626f7c8996a3b0bdcad7e4f1fe");
}

TEST(TextHelpers, SortUniqueTreatsSeparatorsAlike) {
  std::vector<fs::path> paths{"b", "a/x", "a\\x", "a", "a//x", "b"};
  sortUnique(paths);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "a");
  EXPECT_EQ(comparePathsSeparatorBlind(paths[1], "a/x"), 0);
  EXPECT_EQ(paths[2], "b");

  std::vector<fs::path> cased{"A", "a"};
  sortUnique(cased);
  EXPECT_EQ(cased.size(), 2u);

  std::vector<fs::path> single{"z\\y"};
  sortUnique(single);
  EXPECT_EQ(single, std::vector<fs::path>{"z\\y"});
}

TEST(TextHelpers, SortUniquePairs) {
  std::vector<std::pair<fs::path, fs::path>> pairs{
      {"s", "2"}, {"s", "1"}, {"s", "2"}, {"r/a", "x"}, {"r\\a", "x"}, {"r/a", "y"}};
  sortUnique(pairs);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(comparePathsSeparatorBlind(pairs[0].first, "r/a"), 0);
  EXPECT_EQ(pairs[0].second, "x");
  EXPECT_EQ(pairs[1].second, "y");
  EXPECT_EQ(pairs[2], (std::pair<fs::path, fs::path>{"s", "1"}));
  EXPECT_EQ(pairs[3], (std::pair<fs::path, fs::path>{"s", "2"}));
}

TEST(TextHelpers, SeparatorBlindComparison) {
  EXPECT_EQ(comparePathsSeparatorBlind("a\\b", "a/b"), 0);
  EXPECT_EQ(comparePathsSeparatorBlind("a\\/b", "a\\b"), 0);
  EXPECT_LT(comparePathsSeparatorBlind("a/b", "a/c"), 0);
  EXPECT_GT(comparePathsSeparatorBlind("b", "a\\z"), 0);
  EXPECT_NE(comparePathsSeparatorBlind("a/", "a"), 0);
  EXPECT_NE(comparePathsSeparatorBlind("A", "a"), 0);
}
