#include "base/TextHelpers.h"

#include <algorithm>
#include <cwctype>

#include "base/Utf8.h"

namespace {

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
    appendUtf8(out, static_cast<char32_t>(lowered));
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
