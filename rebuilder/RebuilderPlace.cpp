// Placing single files: copies, moves and links into the destination, each
// put in place only when complete, with the narrowing that keeps a link from
// ever standing in for the file it points at.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/FileCopy.h"
#include "base/StagedFile.h"
#include "base/TextHelpers.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// Whether path lies in the run's temporary area, which the clean-up removes.
bool isTemporary(const fs::path& path, const std::shared_ptr<Settings>& settings) {
  for (const char* key : {"Rebuilder/TempFolder", "Rebuilder/TempFolderDefault"}) {
    const std::string base = settings->get(key);
    if (!base.empty() && Rebuilder::isInsideFolder(fs::path(base) / "_rebuilder_", path, false)) return true;
  }
  return false;
}

bool isSymbolicLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// How one placement reaches the destination.
enum class Placement { Copy, Move, HardLink, SymbolicLink };

// The placement asked for, narrowed to what is safe: a symbolic link in the
// source is copied (its content, never the link itself), and a file of the
// temporary area is copied rather than linked, for a link would point at
// nothing once the run has cleaned up.
Placement choosePlacement(const Rebuilder& rebuilder, const fs::path& source, bool move) {
  if (isSymbolicLink(source)) return Placement::Copy;
  switch (rebuilder.linkMode) {
    case LinkMode::Hard: return Placement::HardLink;
    case LinkMode::Symbolic: return isTemporary(source, rebuilder.settings) ? Placement::Copy : Placement::SymbolicLink;
    default: return move ? Placement::Move : Placement::Copy;
  }
}

// Copies the file's content to a staged file and puts it in place. Throws
// std::filesystem::filesystem_error; nothing is left under the destination's
// name unless complete.
void copyStaged(const fs::path& from, const fs::path& to, bool replace,
                StagedFile::Durability durability = StagedFile::Durability::Written) {
  StagedFile staged(to);
  copyFileContents(from, staged.path(), durability);
  staged.commit(replace, StagedFile::Durability::Ready);
}

// Makes a link at a staged name and puts it in place. Throws
// std::filesystem::filesystem_error.
void linkStaged(const fs::path& from, const fs::path& to, bool hard, bool replace) {
  StagedFile staged(to);
  if (hard) {
    fs::create_hard_link(from, staged.path());
  } else {
    fs::create_symlink(fs::absolute(from), staged.path());
  }
  staged.commit(replace);
}

// Renames from to `to` in one step, without replacing an existing file
// unless replace. False, with the reason in ec, when it cannot.
bool renameInPlace(const fs::path& from, const fs::path& to, bool replace, std::error_code& ec) {
  const int result = replace ? ::rename(from.c_str(), to.c_str())
                             : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result == 0) return true;
  ec = std::error_code(errno, std::generic_category());
  return false;
}

// Puts the file in place the chosen way; a hard link that cannot be made
// becomes a copy (with a warning that says why), and so does a move that
// cannot be done in one step. Returns the way it went. Throws
// std::filesystem::filesystem_error.
Placement putInPlace(Placement placement, const fs::path& source, const fs::path& destination, bool replace,
                     bool sourceGoes) {
  // A copy whose source goes afterwards must be on disk for good first.
  const auto copyDurability = sourceGoes ? StagedFile::Durability::Flushed : StagedFile::Durability::Written;
  if (placement == Placement::HardLink) {
    try {
      linkStaged(source, destination, true, replace);
      return placement;
    } catch (const fs::filesystem_error& e) {
      if (e.code() == std::errc::file_exists) throw;
      spdlog::warn("can't link file from {} to {}: {}; copied instead", source.string(), destination.string(),
                   e.code().message());
      placement = Placement::Copy;
    }
  }
  if (placement == Placement::Move) {
    std::error_code ec;
    if (renameInPlace(source, destination, replace, ec)) return placement;
    if (ec == std::errc::file_exists) throw fs::filesystem_error("rename", source, destination, ec);
    // Another file system, or a source folder that cannot be changed: the
    // file is copied, flushed to disk, and removed afterwards where it can be.
    copyStaged(source, destination, replace, StagedFile::Durability::Flushed);
    return Placement::Copy;
  }
  if (placement == Placement::SymbolicLink) {
    linkStaged(source, destination, false, replace);
  } else {
    copyStaged(source, destination, replace, copyDurability);
  }
  return placement;
}

}  // namespace

void Rebuilder::makeDestinationFolder(const fs::path& destinationPath) {
  const fs::path parent = destinationPath.parent_path();
  {
    std::lock_guard lock(destinationFilesMutex);
    if (run.verifiedFolders.count(parent.native())) return;
  }
  // The destination's listing ignores letter case, the file system does
  // not: a folder "S1" does not stand for "s1", so the folder is looked at
  // once before it counts as there.
  if (!parent.empty() && !fs::exists(parent)) fs::create_directories(parent);
  std::lock_guard lock(destinationFilesMutex);
  run.DestinationFiles.insert(destinationKey(parent.string()));
  run.verifiedFolders.insert(parent.native());
}

Rebuilder::PlaceResult Rebuilder::placeOne(const fs::path& sourcePath, const fs::path& destinationPath, bool move,
                                           bool replace) {
  const char* word = linkMode != LinkMode::None ? "link" : (move ? "move" : "copy");
  PlaceResult result;
  try {
    makeDestinationFolder(destinationPath);
    const Placement asked = choosePlacement(*this, sourcePath, move);
    const Placement done = putInPlace(asked, sourcePath, destinationPath, replace, move);
    result.placed = true;
    result.sourceDealt = move;
    // A moved file is gone already; a link in the source, a hard-linked file
    // and a file that could not be renamed go now.
    const bool removeNow = move && done != Placement::Move && done != Placement::SymbolicLink &&
                           (asked != Placement::Copy || isSymbolicLink(sourcePath));
    if (removeNow) removeSourceFile(sourcePath);

    // A copy is new already; a moved or linked file is marked as placed now.
    if (done != Placement::Copy) {
      std::error_code timeError;
      fs::last_write_time(destinationPath, fs::file_time_type::clock::now(), timeError);
    }
    if (spdlog::should_log(spdlog::level::trace)) {
      const bool linked = done == Placement::HardLink || done == Placement::SymbolicLink;
      const char* how = linked ? "linked" : (done == Placement::Move ? "moved" : "copied");
      spdlog::trace("{} -> {} {}", sourcePath.string(), destinationPath.string(), how);
    }
  } catch (const std::exception&) {
    spdlog::error("can't {} file from {} to {}", word, sourcePath.string(), destinationPath.string());
    noteWriteFailure();
  }
  return result;
}


bool Rebuilder::placeFile(const fs::path& sourcePath, const fs::path& destinationPath, bool move) {
  return placeOne(sourcePath, destinationPath, move, false).placed;
}
