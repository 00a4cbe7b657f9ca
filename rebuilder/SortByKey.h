// Sorting a large list by a text key made once for each item, byte by byte,
// as the run sorts its records and copies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/ParallelRanges.h"

namespace sort_by_key {

// How many keys one worker makes at a time; a shorter list is keyed on the
// calling thread.
constexpr std::size_t kKeysPerRange = 8192;

// A sort key with its first bytes after the keys' common start packed into
// numbers: most comparisons are decided there, without reaching the text
// (which lies elsewhere in memory).
struct SortKey {
  std::uint64_t head[2] = {0, 0};
  std::string text;
  std::size_t index = 0;
};

inline bool operator<(const SortKey& a, const SortKey& b) {
  if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
  if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
  return a.text < b.text;
}

// The bytes from `from` on, big-endian, so that the numbers order as the text.
inline void packHead(SortKey& key, std::size_t from) {
  for (std::size_t i = 0; i < 16; ++i) {
    const std::size_t at = from + i;
    const std::uint64_t byte = at < key.text.size() ? static_cast<unsigned char>(key.text[at]) : 0;
    key.head[i / 8] = (key.head[i / 8] << 8) | byte;
  }
}

}  // namespace sort_by_key

// Orders items by a text key made once for each of them, byte by byte
// (stable: equal keys keep their order). key(item) is called from several
// threads at once for a long list.
template <class Item, class Key>
void sortByKey(std::vector<Item>& items, Key key) {
  std::vector<sort_by_key::SortKey> keys(items.size());
  // The keys are made on every core (key must be safe to call so).
  forEachRange(items.size(), sort_by_key::kKeysPerRange, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      keys[i].text = key(items[i]);
      keys[i].index = i;
    }
  });
  std::size_t common = std::string::npos;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& first = keys[0].text;
    std::size_t same = 0;
    while (same < std::min(first.size(), keys[i].text.size()) && first[same] == keys[i].text[same]) ++same;
    common = std::min(common, same);
  }
  // A shorter key ends within the common start: a 0 byte after it orders it
  // first, as the text would, and the full texts decide ties.
  for (sort_by_key::SortKey& entry : keys) sort_by_key::packHead(entry, common == std::string::npos ? 0 : common);
  std::stable_sort(keys.begin(), keys.end());
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : keys) sorted.push_back(std::move(items[entry.index]));
  items = std::move(sorted);
}

