#include "archive/sevenzip/SevenZipStrings.h"

#include <cstring>

#include "archive/sevenzip/SevenZipLibrary.h"

namespace sevenzip {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; invalid bytes give U+FFFD.
char32_t decodeUtf8(const std::string& text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    ++pos;
    return replacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return replacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return replacement;
    }
    code = (code << 6) | (next & 0x3F);
  }
  pos += length;
  static constexpr char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return replacement;
  return code;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::wstring toWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t code = decodeUtf8(text, pos);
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
