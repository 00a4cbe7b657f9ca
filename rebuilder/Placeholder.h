// One placeholder of the destination pattern: which value of a set it stands
// for and the compiled expression that finds its text in the pattern.
#pragma once

#include <cstdint>
#include <regex>

enum class PlaceholderKind : std::int32_t {
  Year = 0,          // "#YEAR#"
  Manufacturer = 1,  // "#MANUFACTURER#"
  SoftList = 2,      // "#SOFTLIST#"
  Bios = 3,          // "#BIOS#"
  Type = 4,          // "#TYPE#"
  BiosSplit = 5,     // "#BIOSSPLIT#"
  FirstChar = 6,     // "#FIRSTCHAR#"
};

struct Placeholder {
  PlaceholderKind kind;
  std::regex expression;  // the placeholder's text, matching itself literally
};
