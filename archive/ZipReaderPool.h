// Read-only libzip handles kept open between the reads of one zip load's
// entries, so that hashing or checking every entry of a zip opens it once
// rather than once per entry. A handle is lent to one thread at a time (two
// threads reading entries of one load each get a handle of their own; libzip
// reads one file safely through separate handles). Idle handles are kept for
// the load that used them (at most a few per hardware thread over all loads,
// the one idle longest closed first) and closed when their load goes. A kept
// handle is lent again only while the zip on disk is the file it was opened
// on (same device, inode, size and modification time). Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "archive/ZipHandle.h"

// A fresh number for a zip load, under which its handles are kept.
std::uint64_t newZipLoadId();

// Closes every idle handle kept for the load. Never throws.
void dropZipReaders(std::uint64_t load);

class ZipReader {
 public:
  // Lends an idle handle of the load for the zip at `path`, else opens one
  // read-only. Throws ZipError when the zip cannot be opened.
  ZipReader(std::uint64_t load, const std::filesystem::path& path);
  // Gives the handle back to be kept for the load, unless discarded.
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  zip_t* get() const { return handle_->get(); }
  // Closes the handle at the end instead of keeping it (after a read
  // failure, whose traces the handle may keep).
  void discard() { keep_ = false; }

 private:
  struct FileIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static bool identify(const std::filesystem::path& path, FileIdentity& identity);

  std::uint64_t load_;
  std::filesystem::path path_;
  FileIdentity identity_;
  std::unique_ptr<ZipHandle> handle_;
  bool keep_ = true;

  friend class ZipReaderPool;
};
