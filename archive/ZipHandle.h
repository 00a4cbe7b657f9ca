// One open libzip archive for the length of one zip operation: opened in the
// operation's mode, closed (which writes all changes through a temporary file
// renamed over the zip) or discarded. Failures of the library are thrown as
// ZipError so that an operation can handle them at its own boundary.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// A failure reported by libzip (or by a file check of the zip layer).
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipHandle {
 public:
  enum class Mode {
    ReadOnly,  // read an existing zip
    Change,    // change an existing zip
    Create,    // change a zip, starting a new one when it is missing (written at close)
  };

  // Opens the zip; throws ZipError when it cannot be opened in that mode.
  ZipHandle(const std::filesystem::path& path, Mode mode);
  // Discards the archive (and every change) when it is still open.
  ~ZipHandle();
  ZipHandle(const ZipHandle&) = delete;
  ZipHandle& operator=(const ZipHandle&) = delete;

  zip_t* get() const { return zip_; }

  // Writes the changes and closes; throws ZipError when the write fails, in
  // which case the zip on disk is left as it was and the handle stays open
  // until discard() or destruction.
  void close();
  // Closes without writing anything. Cannot fail.
  void discard();

  // Positions of every entry whose name, read as by normalizeEntryName,
  // equals `normalizedName`, as the archive held them when first asked.
  std::vector<std::uint64_t> positionsOf(const std::string& normalizedName);

  // libzip's text for the last error of this archive.
  std::string errorText() const;

 private:
  zip_t* zip_ = nullptr;
  std::unordered_multimap<std::string, std::uint64_t> names_;
  bool namesRead_ = false;
};

// Writes a zip without entries (its end-of-central-directory record) at a
// path where nothing exists yet. Throws ZipError when the file cannot be
// made, also when something exists there already.
void createEmptyZip(const std::filesystem::path& path);
