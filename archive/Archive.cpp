#include "archive/Archive.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "archive/ArchiveType.h"
#include "base/PathKey.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

std::string normalizeEntryName(const std::string& name) { return pathKey(name); }

void sortUnique(IndexPairList& items) {
  if (items.size() < 2) return;
  const auto compare = [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    return comparePathsSeparatorBlind(a.second, b.second);
  };
  std::sort(items.begin(), items.end(), [&](const auto& a, const auto& b) { return compare(a, b) < 0; });
  items.erase(std::unique(items.begin(), items.end(), [&](const auto& a, const auto& b) { return compare(a, b) == 0; }),
              items.end());
}

std::vector<std::string> duplicateNames(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const auto& name : names) ++counts[name];
  std::vector<std::string> repeated;
  for (const auto& name : names) {
    auto found = counts.find(name);
    if (found->second > 1) {
      repeated.push_back(name);
      found->second = 0;  // listed once
    }
  }
  return repeated;
}

bool Archive::copyFile(std::pair<fs::path, fs::path> item, const fs::path& target, bool createFolder) {
  return copyFiles(PathPairList{std::move(item)}, target, createFolder);
}

bool Archive::removeFile(const fs::path& name, bool removeIfEmpty) {
  return removeFiles(PathList{name}, removeIfEmpty);
}

bool Archive::decompressFile(std::pair<fs::path, fs::path> item) {
  return decompressFiles(PathPairList{std::move(item)});
}

bool Archive::compressFileAs(std::pair<fs::path, fs::path> item) {
  return compressFilesAs(PathPairList{std::move(item)});
}

bool Archive::compressFile(const fs::path& file) {
  return compressFilesAs(PathPairList{{file, fs::path(lastPathElement(file.relative_path().string()))}});
}

bool Archive::compressFiles(PathList files) {
  PathPairList items;
  items.reserve(files.size());
  for (const auto& file : files) items.emplace_back(file, fs::path(lastPathElement(file.relative_path().string())));
  return compressFilesAs(std::move(items));
}

bool Archive::renameFile(std::pair<fs::path, fs::path> item) {
  return renameFiles(PathPairList{std::move(item)});
}

int getArchiveType(const fs::path& file) {
  const std::string extension = toLower(file.extension().string());
  if (extension == ".7z") return ArchiveType::SevenZip;
  if (extension == ".rar") return ArchiveType::Rar;
  if (extension == ".zip") return ArchiveType::Zip;
  if (extension == ".chd") return ArchiveType::Chd;
  return ArchiveType::File;
}

std::string getArchiveExtension(int type) {
  switch (type) {
    case ArchiveType::Chd: return ".chd";
    case ArchiveType::Zip: return ".zip";
    case ArchiveType::Rar: return ".rar";
    case ArchiveType::SevenZip: return ".7z";
    default: return "";
  }
}
