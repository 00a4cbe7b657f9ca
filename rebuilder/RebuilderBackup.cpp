// Backups of destination files before they are replaced, and the clean-up
// at the end of a run (temporary folders, emptied source folders, an empty
// backup folder).
#include <exception>
#include <system_error>

#include <spdlog/spdlog.h>

#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveFactory.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// The text after the last '/' or '\' of a name.
std::string lastElement(const std::string& name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

bool Rebuilder::backupDestinationFile(MatchRecord& record) {
  try {
    if (record.kind == ArchiveType::Chd) {
      std::error_code ec;
      if (!fs::exists(backupFolder, ec) && (ec || !fs::create_directory(backupFolder))) {
        spdlog::error("can't back up {}", record.destinationFile);
        return false;
      }
      const std::string file = lastElement(record.itemName);
      fs::path target = backupFolder / file;
      if (file.empty() || !isInsideFolder(backupFolder, target, false)) {
        spdlog::error("can't back up {}", record.destinationFile);
        return false;
      }
      if (fs::exists(target)) target = backupFolder / (file + "_" + record.sha1);
      if (!fs::copy_file(fs::path(record.destinationFile), target, fs::copy_options::none)) {
        spdlog::error("can't back up {}", record.destinationFile);
        return false;
      }
      return true;
    }

    const fs::path zip = backupFolder / (record.setName + ".zip");
    if (!isInsideFolder(backupFolder, zip, false)) {
      spdlog::error("can't back up {}", record.destinationFile);
      return false;
    }
    const std::shared_ptr<Archive> backup = createArchive(zip);
    if (!backup) return false;
    const bool plainOutput = destinationType == ArchiveType::None;
    std::shared_ptr<Archive> container;
    if (!plainOutput) {
      container = createArchive(fs::path(record.destinationContainer));
      if (!container) {
        spdlog::error("can't back up {}", record.destinationFile);
        return false;
      }
    }

    std::string name = record.itemName;
    if (fs::exists(zip) && backup->getEntry(fs::path(record.itemName))) {
      // The name is taken by an earlier backup: this version is told apart
      // by its own SHA-1.
      std::string sha1;
      if (plainOutput) {
        sha1 = ArchiveEntryFile(fs::path(record.destinationFile)).getSHA1();
      } else if (const auto entry = container->getEntry(fs::path(record.itemName))) {
        sha1 = entry->getSHA1();
      }
      if (sha1.empty()) {
        spdlog::error("can't back up {}", record.destinationFile);
        return false;
      }
      name += "_" + sha1;
    }

    const bool ok = plainOutput
                        ? backup->compressFileAs({fs::path(record.destinationFile), fs::path(name)})
                        : copyArchiveEntries(container, zip, {PathPair(fs::path(record.itemName), fs::path(name))});
    if (!ok) spdlog::error("can't back up {}", record.destinationFile);
    return ok;
  } catch (const std::exception&) {
    spdlog::error("can't back up {}", record.destinationFile);
    return false;
  }
}

void Rebuilder::cleanup(bool closeTemporaryArea) {
  std::lock_guard<std::mutex> lock(cleanupMutex);
  {
    // Waits for the temporary files being made; when closing, no later one
    // is made (the process is about to end).
    std::unique_lock<std::shared_mutex> temporary(temporaryAreaMutex);
    if (closeTemporaryArea) temporaryAreaClosed = true;
    try {
      removeTempFolders(settings);
    } catch (const std::exception&) {
      // Reported where it happened; the clean-up goes on.
    }
  }

  if (deleteSources) {
    for (auto it = sourceSubfolders.rbegin(); it != sourceSubfolders.rend(); ++it) {
      const fs::path folder(*it);
      std::error_code ec;
      // Only real, empty folders go, and never the destination or a folder
      // that holds it.
      if (!fs::is_directory(fs::symlink_status(folder, ec)) || ec) continue;
      if (isInsideFolder(folder, destination, true)) continue;
      if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
    }
  }

  std::error_code ec;
  if (!backupFolder.empty() && fs::is_directory(backupFolder, ec) && fs::is_empty(backupFolder, ec) && !ec) {
    fs::remove(backupFolder, ec);
  }
  try {
    progressBar->setIndeterminate(false, "");
  } catch (const std::exception&) {
  }
}

void Rebuilder::removeTempFolders(const std::shared_ptr<Settings>& settings) {
  const fs::path base = temporaryBase(settings);
  if (base.empty()) return;
  const fs::path folder = base / "_rebuilder_";
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) {
    spdlog::error("can't remove {}", folder.string());
    return;
  }
  // The default base is the program's own: it goes once nothing is left in it.
  if (base == fs::path(settings->get("Rebuilder/TempFolderDefault"))) fs::remove(base, ec);
}
