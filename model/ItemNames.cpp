#include "model/ItemNames.h"

#include <stdexcept>

#include "base/TextHelpers.h"

namespace item_names {

std::string withExtension(std::string name, std::string_view extension) {
  const std::string lowered = toLower(name);
  if (lowered.size() >= extension.size() &&
      std::string_view(lowered).substr(lowered.size() - extension.size()) == extension) {
    return name;
  }
  name += extension;
  return name;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::uint32_t parseCrcText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" is a prefix only when a hexadecimal digit follows it; otherwise
  // the number is the "0" alone.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  if (i >= text.size() || hexDigit(text[i]) < 0) throw std::invalid_argument("invalid stoul argument");
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
    value = value * 16 + static_cast<std::uint64_t>(hexDigit(text[i]));
    if (value > 0xFFFFFFFFull) overflow = true;
    if (overflow) value = 0x100000000ull;  // keep reading digits without wrapping
  }
  if (overflow) throw std::out_of_range("stoul argument out of range");
  // As strtoul: a negated number wraps around within the unsigned range.
  return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value))
                  : static_cast<std::uint32_t>(value);
}

}  // namespace item_names
