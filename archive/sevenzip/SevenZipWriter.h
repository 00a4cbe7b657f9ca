// Writing 7z archives through 7-Zip's library: `SevenZipCompressor` makes a
// new archive from files or adds files to an existing one (an added name
// replaces the old item of that name), `SevenZipEditor` deletes and renames
// items. Every change is written under a temporary name beside the archive
// (base/StagedFile.h) and renamed over it only when complete and on disk;
// on any failure that file is removed and the archive stays as it was.
// Compression is LZMA2 on all hardware threads. Used by one thread; nothing
// here locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

class SevenZipCompressor {
 public:
  // With update set the archive must exist and be a 7z archive; its items
  // stay unless a new one takes their name. Without it the archive is made
  // new (replacing any file there). files maps file on disk to name inside.
  // Throws SevenZipError on any failure.
  static void compress(const std::map<std::string, std::string>& files, const std::filesystem::path& archive,
                       bool update);
};

class SevenZipEditor {
 public:
  // Opens the archive as 7z. Throws SevenZipError when it cannot.
  explicit SevenZipEditor(std::filesystem::path archive);

  void deleteItem(std::uint32_t index) { deletions_.insert(index); }
  void renameItem(std::uint32_t index, const std::string& name) { renames_[index] = name; }
  // Writes the archive with the changes. Throws SevenZipError on failure
  // (the archive stays as it was).
  void applyChanges();

 private:
  std::filesystem::path archive_;
  std::set<std::uint32_t> deletions_;
  std::map<std::uint32_t, std::string> renames_;
};
