// Small text and path helpers shared by every subsystem: lower-casing,
// digest text, sorting path lists without duplicates and key-path splitting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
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

// Three-way comparison of two paths with '\' read as '/' (the order used
// by sortUnique).
int comparePathsSeparatorBlind(const std::filesystem::path& a, const std::filesystem::path& b);
