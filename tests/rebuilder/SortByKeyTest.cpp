// Sorting by text keys: the order is that of the texts compared byte by
// byte, whatever their common start, their lengths or the bytes in them.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rebuilder/SortByKey.h"

namespace {

std::vector<std::string> sortedAsText(std::vector<std::string> texts) {
  std::stable_sort(texts.begin(), texts.end());
  return texts;
}

TEST(SortByKey, OrdersAsTheTextsWouldBeOrdered) {
  const std::string common = "/work/source/collection/loose/";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"only"},
      {common + "b/x", common + "a/y", common + "a/x", common + "a"},
      // Keys that end within the packed bytes, and a NUL byte inside one.
      {common + "ab", common + "a", common + std::string("a\0", 2), common + "a/", common},
      // Differences beyond the first sixteen bytes after the common start.
      {common + "0123456789abcdefZ", common + "0123456789abcdefA", common + "0123456789abcdef"},
      {"\xff", "\x01", "", "a"},
  };
  for (const auto& texts : cases) {
    std::vector<std::string> items = texts;
    sortByKey(items, [](const std::string& text) { return text; });
    EXPECT_EQ(items, sortedAsText(texts));
  }
}

TEST(SortByKey, EqualKeysKeepTheirOrder) {
  std::vector<std::pair<std::string, int>> items;
  std::mt19937 random(7);
  // Long enough for the keys to be made on several threads.
  for (int i = 0; i < 50000; ++i) items.emplace_back("/a/b/c/set" + std::to_string(random() % 5000), i);
  std::vector<std::pair<std::string, int>> expected = items;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  sortByKey(items, [](const auto& item) { return item.first; });
  EXPECT_EQ(items, expected);
}

}  // namespace
