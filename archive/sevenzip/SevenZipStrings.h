// Text and value conversions between the program (UTF-8 std::string) and
// 7-Zip's library (wchar_t strings of UTF-16 units, BSTR, PROPVARIANT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/sevenzip/SevenZipInterfaces.h"

namespace sevenzip {

// UTF-8 to UTF-16 units, one per wchar_t (characters above U+FFFF become a
// surrogate pair, as the library expects). Invalid bytes become U+FFFD.
std::wstring toWide(const std::string& text);

// UTF-16 units (one per wchar_t) to UTF-8; surrogate pairs are joined, a
// lone surrogate becomes U+FFFD.
std::string fromWide(const wchar_t* text, std::size_t length);
std::string fromWide(const std::wstring& text);

// A PROPVARIANT that the library filled, cleared through the library when it
// goes away. Not copyable.
class PropVariant {
 public:
  PropVariant();
  ~PropVariant();
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;

  // For passing to the library's getters; clears any value held first.
  PROPVARIANT* out();
  const PROPVARIANT& get() const { return value_; }
  VARTYPE type() const { return value_.vt; }
  bool isEmpty() const { return value_.vt == VT_EMPTY; }

  // The text of a BSTR value; nothing for another type.
  std::optional<std::string> text() const;
  // The bytes of a BSTR value as stored (for class ids and signatures).
  std::optional<std::string> bytes() const;
  // A BOOL value; nothing for another type.
  std::optional<bool> boolean() const;
  // An unsigned integer of 8, 16, 32 or 64 bits; nothing for another type.
  std::optional<std::uint64_t> unsignedValue() const;

 private:
  void clear();
  PROPVARIANT value_{};
};

// Fills a variant the library passed to a callback (it arrives empty). A
// text becomes a BSTR allocated by the library, which the library frees.
void setVariant(PROPVARIANT* value, const std::string& text);
void setVariant(PROPVARIANT* value, bool flag);
void setVariantUInt32(PROPVARIANT* value, std::uint32_t number);
void setVariantUInt64(PROPVARIANT* value, std::uint64_t number);
void setVariantFileTime(PROPVARIANT* value, std::uint64_t ticks);

}  // namespace sevenzip
