#include "archive/sevenzip/SevenZipStrings.h"

#include <cstring>

#include "archive/sevenzip/SevenZipLibrary.h"
#include "base/Utf8.h"

namespace sevenzip {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; invalid bytes give U+FFFD.
char32_t decodeAt(const std::string& text, std::size_t& pos) {
  char32_t code = 0;
  const std::size_t length = decodeUtf8(text, pos, code);
  if (length == 0) {
    ++pos;
    return replacement;
  }
  pos += length;
  return code;
}

}  // namespace

std::wstring toWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t code = decodeAt(text, pos);
    if (code >= 0x10000) {
      const char32_t v = code - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (v >> 10));
      out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

std::string fromWide(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
      const auto low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF)
      appendUtf8(out, replacement);
    else
      appendUtf8(out, unit);
  }
  return out;
}

std::string fromWide(const std::wstring& text) { return fromWide(text.data(), text.size()); }

PropVariant::PropVariant() { value_.vt = VT_EMPTY; }

PropVariant::~PropVariant() { clear(); }

void PropVariant::clear() {
  if (value_.vt != VT_EMPTY) requireSevenZipLibrary().clearVariant(value_);
  value_ = PROPVARIANT{};
}

PROPVARIANT* PropVariant::out() {
  clear();
  return &value_;
}

std::optional<std::string> PropVariant::text() const {
  if (value_.vt != VT_BSTR) return std::nullopt;
  if (value_.bstrVal == nullptr) return std::string();
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(value_.bstrVal) - sizeof(std::uint32_t), sizeof bytes);
  return fromWide(value_.bstrVal, bytes / sizeof(wchar_t));
}

std::optional<std::string> PropVariant::bytes() const {
  if (value_.vt != VT_BSTR) return std::nullopt;
  if (value_.bstrVal == nullptr) return std::string();
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<const char*>(value_.bstrVal) - sizeof(std::uint32_t), sizeof length);
  return std::string(reinterpret_cast<const char*>(value_.bstrVal), length);
}

std::optional<bool> PropVariant::boolean() const {
  if (value_.vt != VT_BOOL) return std::nullopt;
  return value_.boolVal != VARIANT_FALSE;
}

std::optional<std::uint64_t> PropVariant::unsignedValue() const {
  switch (value_.vt) {
    case VT_UI1: return value_.bVal;
    case VT_UI2: return value_.uiVal;
    case VT_UI4: return value_.ulVal;
    case VT_UI8: return value_.uhVal;
    default: return std::nullopt;
  }
}

void setVariant(PROPVARIANT* value, const std::string& text) {
  const std::wstring wide = toWide(text);
  value->vt = VT_BSTR;
  value->bstrVal = requireSevenZipLibrary().allocString(wide.data(), static_cast<std::uint32_t>(wide.size()));
  if (value->bstrVal == nullptr) {
    value->vt = VT_EMPTY;
    throw SevenZipError("Out of memory", E_OUTOFMEMORY);
  }
}

void setVariant(PROPVARIANT* value, bool flag) {
  value->vt = VT_BOOL;
  value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void setVariantUInt32(PROPVARIANT* value, std::uint32_t number) {
  value->vt = VT_UI4;
  value->ulVal = number;
}

void setVariantUInt64(PROPVARIANT* value, std::uint64_t number) {
  value->vt = VT_UI8;
  value->uhVal = number;
}

void setVariantFileTime(PROPVARIANT* value, std::uint64_t ticks) {
  value->vt = VT_FILETIME;
  value->filetime.low = static_cast<std::uint32_t>(ticks);
  value->filetime.high = static_cast<std::uint32_t>(ticks >> 32);
}

}  // namespace sevenzip
