#include "base/PathKey.h"

bool isOwnPathKey(std::string_view path) {
  char previous = '\0';
  for (const char c : path) {
    if (c == '\\' || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  return true;
}

std::string pathKey(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  return key;
}

std::string lastPathElement(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}
