// 7z and rar archives through 7-Zip's shared library.
// (Placeholder until the 7-Zip client layer lands: every operation fails.)
#pragma once

#include <filesystem>

#include "archive/Archive.h"

class ArchiveBit7z : public Archive {
 public:
  explicit ArchiveBit7z(std::filesystem::path path) : path_(std::move(path)) {}
  bool load() override { return false; }
  std::filesystem::path getPath() const override { return path_; }
  std::vector<std::shared_ptr<ArchiveEntry>> getEntries() override { return {}; }
  std::shared_ptr<ArchiveEntry> getEntry(const std::filesystem::path&) override { return {}; }
  bool copyFiles(PathPairList, const std::filesystem::path&, bool) override { return false; }
  bool removeFiles(PathList, bool) override { return false; }
  bool decompressFiles(PathPairList) override { return false; }
  bool compressFilesAs(PathPairList) override { return false; }
  bool renameFiles(PathPairList) override { return false; }

 private:
  std::filesystem::path path_;
};
