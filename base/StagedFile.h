// A file written beside its final place under a temporary name and put in
// that place only once it is complete and on disk, so that a failure, a full
// disk, a stop or a kill never leaves a partial file under a real name.
//
// Every temporary name starts with kTemporaryPrefix: a later run knows such
// a file as one that an interrupted run left, and nothing else bears it.
// The temporary files of the process are recorded while they exist, so that
// a stop can remove them (removeStagedFiles).
#pragma once

#include <filesystem>
#include <string>

// The first characters of every temporary file name the program makes in a
// destination or beside an archive it changes.
inline constexpr const char* kTemporaryPrefix = ".rebuilder-tmp-";

// Whether a file name (the last element only) is one of those temporary names.
bool isTemporaryName(const std::string& fileName);

class StagedFile {
 public:
  // Chooses a fresh temporary name in target's folder and records it; makes
  // no file. After a stop (removeStagedFiles) it throws
  // std::filesystem::filesystem_error (errc::operation_canceled): nothing new
  // is begun while the process ends.
  explicit StagedFile(std::filesystem::path target);
  // Unless committed: removes the temporary file and any file whose name
  // starts with its name (a library writing through it may have made one).
  // Never throws.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Where to write.
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& target() const { return target_; }

  // How far a commit takes the file's data before the rename makes it
  // visible under the target's name.
  enum class Durability {
    // Written out to the disk, every write error (a full disk among them)
    // reported: the file system's journal then orders the rename after the
    // data, so a crash leaves the old name or the complete file. Costs
    // little more than the copy itself.
    Written,
    // Flushed with its metadata (fdatasync): needed before a source on
    // another file system is removed in its favour.
    Flushed,
    // Taken to disk by its writer already (see copyFileContents); the commit
    // only renames.
    Ready,
  };

  // Takes the temporary file to disk (see Durability) and renames it to the
  // target. With replace an existing target is replaced in one step;
  // without, an existing target is left alone and the commit fails
  // (errc::file_exists). Throws std::filesystem::filesystem_error; the
  // temporary file then stays until the destructor removes it.
  void commit(bool replace, Durability durability = Durability::Written);
  bool committed() const { return committed_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  bool committed_ = false;
};

// Writes a file's data out to the disk (Written) or flushes it with its
// metadata (Flushed). Throws std::filesystem::filesystem_error.
void syncFile(const std::filesystem::path& file, StagedFile::Durability durability = StagedFile::Durability::Flushed);

// The same through an open descriptor; false, with errno set, on failure.
bool syncDescriptor(int fd, StagedFile::Durability durability);

// Flushes everything written to the file system that holds path (syncfs):
// what was committed Written before is then Flushed too. Returns false when
// the file system reports a write error or cannot be reached.
bool flushFileSystem(const std::filesystem::path& path);

// For a stop, just before the process ends: makes every StagedFile begun
// afterwards fail, and removes every temporary file of this process (see the
// destructor), again and again until no StagedFile is left (at most about
// three seconds), so that none made by a writer still at work remains.
// Never throws.
void removeStagedFiles();

// Lets StagedFiles begin again after removeStagedFiles: for a process that
// goes on after a stop, such as a test runner running many stopped runs.
void resumeStagedFiles();
