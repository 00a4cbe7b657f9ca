#include "app/TextHelpers.h"

#include <algorithm>
#include <cwctype>

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
size_t decodeUtf8(const std::string& text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  size_t len;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void encodeUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string withForwardSlashes(const std::filesystem::path& p) {
  std::string s = p.native();
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

std::string toLower(std::string text) {
  // Fast path: plain ASCII needs no decoding.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out += text[i];
      ++i;
      continue;
    }
    const wint_t lowered = std::towlower(static_cast<wint_t>(cp));
    encodeUtf8(static_cast<char32_t>(lowered), out);
    i += len;
  }
  return out;
}

std::string digestToHex(const std::uint8_t* digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  return out;
}

int comparePathsSeparatorBlind(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::filesystem::path(withForwardSlashes(a)).compare(std::filesystem::path(withForwardSlashes(b)));
}

void sortUnique(std::vector<std::filesystem::path>& paths) {
  if (paths.size() < 2) return;
  const auto less = [](const auto& a, const auto& b) { return comparePathsSeparatorBlind(a, b) < 0; };
  const auto equal = [](const auto& a, const auto& b) { return comparePathsSeparatorBlind(a, b) == 0; };
  std::sort(paths.begin(), paths.end(), less);
  paths.erase(std::unique(paths.begin(), paths.end(), equal), paths.end());
}

void sortUnique(std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs) {
  if (pairs.size() < 2) return;
  const auto compare = [](const auto& a, const auto& b) {
    const int first = comparePathsSeparatorBlind(a.first, b.first);
    return first != 0 ? first : comparePathsSeparatorBlind(a.second, b.second);
  };
  std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) { return compare(a, b) == 0; }),
              pairs.end());
}

std::vector<std::string> splitString(const std::string& text, const std::string& separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = text.find_first_not_of(separators, end);
    if (start == std::string::npos) break;
  }
  return pieces;
}

std::string replaceRuns(const std::string& text, std::string_view characters, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (const char c : text) {
    if (characters.find(c) != std::string_view::npos) {
      if (!inRun) out += replacement;
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

std::string replaceAll(const std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}
