// One placeholder of the destination pattern: which value of a set it stands
// for and the text that stands for it in the pattern.
#pragma once

#include <cstdint>
#include <string>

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
  std::string text;  // the placeholder's text, replaced literally
};
