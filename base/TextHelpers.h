// Small text and path helpers shared by every subsystem: lower-casing,
// digest text, sorting path lists without duplicates, key-path splitting and
// literal replacements. None uses regular expressions, so a text of any
// length is handled in one pass without recursion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Lower-case copy of a UTF-8 text: each code point goes through towlower
// under the process locale. Invalid UTF-8 bytes pass through unchanged.
std::string toLower(std::string text);

// The 20 bytes of a SHA-1 digest as 40 lower-case hexadecimal characters.
std::string digestToHex(const std::uint8_t* digest);

// Sorts the paths and drops duplicates. '/' and '\' count as one separator
// (so "a\b" and "a/b" are equal); letter case matters.
void sortUnique(std::vector<std::filesystem::path>& paths);
void sortUnique(std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs);

// The pieces of text between runs of the separator characters. A leading
// separator yields an empty first piece, a trailing one no empty last piece,
// an empty text no piece at all.
std::vector<std::string> splitString(const std::string& text, const std::string& separators);

// A copy of text in which every run of one or more of the given characters
// (bytes) is replaced by replacement once; an empty replacement removes them.
std::string replaceRuns(const std::string& text, std::string_view characters, std::string_view replacement);

// A copy of text in which every occurrence of from, searched left to right
// without overlap, is replaced by to, taken literally. The replacement itself
// is not searched again. An empty from leaves text as it is.
std::string replaceAll(const std::string& text, std::string_view from, std::string_view to);

// Three-way comparison of two paths with '\' read as '/' (the order used
// by sortUnique).
int comparePathsSeparatorBlind(const std::filesystem::path& a, const std::filesystem::path& b);
