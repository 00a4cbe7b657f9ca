// Quoting for /bin/sh, header-only so that the benchmark programs share it
// with the tests without linking the tests' support code.
#pragma once

#include <string>

namespace testing_support {

// The text as one single-quoted /bin/sh word.
inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace testing_support
