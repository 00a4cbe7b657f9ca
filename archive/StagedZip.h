// A zip made or changed under a temporary name beside it (base/StagedFile.h)
// and put in its place only once libzip has written it completely. A zip
// that exists is first hard-linked to the temporary name (copied where the
// file system refuses the link) and changed there: libzip writes its own
// temporary file, "<temporary name>.XXXXXX", and renames it over the link,
// so the zip itself is untouched until the commit. A new zip is made at the
// temporary name. Whatever is not committed (the link, a new zip, libzip's
// own file) is removed when the object goes. Used by one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "archive/ZipHandle.h"
#include "base/StagedFile.h"

class StagedZip {
 public:
  // What libzip did at the temporary name when it closed.
  enum class Result {
    Unchanged,  // wrote nothing (no change, or a new zip without entries)
    Written,    // wrote a zip, now in the target's place
    Emptied,    // removed the zip, having removed its last entry
  };

  // Prepares the temporary name for `target`. Throws ZipError when an
  // existing target can be neither linked nor copied there.
  explicit StagedZip(const std::filesystem::path& target);
  StagedZip(const StagedZip&) = delete;
  StagedZip& operator=(const StagedZip&) = delete;

  // Where libzip is to open the zip, in mode().
  const std::filesystem::path& path() const { return staged_.path(); }
  bool existed() const { return existed_; }
  ZipHandle::Mode mode() const { return existed_ ? ZipHandle::Mode::Change : ZipHandle::Mode::Create; }

  // After the handle was closed: finds what libzip did and puts a written
  // zip in the target's place (replacing the zip it was made from; a new
  // one never replaces a file that appeared meanwhile). Throws
  // std::filesystem::filesystem_error when the zip cannot be put in place;
  // the target then stays as it was.
  Result commit();
  // After commit() found the zip emptied: puts a zip without entries in the
  // target's place. Throws ZipError or std::filesystem::filesystem_error.
  void commitEmpty();

 private:
  StagedFile staged_;
  bool existed_ = false;
  dev_t device_ = 0;  // of the prepared file, to tell whether libzip wrote
  ino_t inode_ = 0;
};
