// The text by which the program compares, orders and hashes paths where it
// would otherwise build std::filesystem::path objects: every '\' read as
// '/' and a run of separators counted as one; letter case and everything
// else kept. Two paths are the same when their keys are equal, so a set or
// map of paths is a set or map of these strings: building a key costs one
// copy of the text, comparing two keys one string comparison, and most
// texts are their own key, so a look-up needs no copy at all (PathKeyView).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

std::string pathKey(std::string_view path);

// The text after the last '/' or '\' of a path; all of it when it has none.
std::string lastPathElement(std::string_view path);

// Whether a text is its own key: no '\' and no run of separators.
bool isOwnPathKey(std::string_view path);

// The key of a text, borrowed from the text where it is its own key and
// made otherwise; valid while the text lives. For look-ups in the sets below.
class PathKeyView {
 public:
  explicit PathKeyView(std::string_view path) {
    if (isOwnPathKey(path)) {
      view_ = path;
    } else {
      owned_ = pathKey(path);
      view_ = owned_;
    }
  }
  PathKeyView(const PathKeyView&) = delete;
  PathKeyView& operator=(const PathKeyView&) = delete;
  std::string_view view() const { return view_; }
  std::string str() const { return std::string(view_); }

 private:
  std::string owned_;
  std::string_view view_;
};

// Hashes keys and views of them alike, so that sets are searched with views.
struct PathKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

using PathKeySet = std::unordered_set<std::string, PathKeyHash, std::equal_to<>>;
template <class Value>
using PathKeyMap = std::unordered_map<std::string, Value, PathKeyHash, std::equal_to<>>;
