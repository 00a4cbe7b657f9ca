// The text by which the program compares, orders and hashes paths where it
// would otherwise build std::filesystem::path objects: every '\' read as
// '/' and a run of separators counted as one; letter case and everything
// else kept. Two paths are the same when their keys are equal, so a set or
// map of paths is a set or map of these strings: building a key costs one
// copy of the text, comparing two keys one string comparison.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

std::string pathKey(std::string_view path);

using PathKeySet = std::unordered_set<std::string>;
template <class Value>
using PathKeyMap = std::unordered_map<std::string, Value>;
