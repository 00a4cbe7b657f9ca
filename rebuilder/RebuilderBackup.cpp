// Backups of destination files before they are replaced, and the clean-up
// at the end of a run (temporary folders, emptied source folders, an empty
// backup folder).
#include <exception>
#include <functional>
#include <system_error>

#include <spdlog/spdlog.h>

#include "archive/ArchiveEntryFile.h"
#include "archive/ArchiveFactory.h"
#include "base/FileCopy.h"
#include "base/StagedFile.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// The name under which a version is kept in the set's backup zip: its own,
// or, when an earlier backup holds that, its own with "_" and sha1 appended.
// Empty when the name is taken and no SHA-1 could be had.
std::string backupName(Archive& backup, const fs::path& zip, const std::string& itemName,
                       const std::function<std::string()>& sha1) {
  std::error_code ec;
  if (!fs::exists(zip, ec) || !backup.getEntry(fs::path(itemName))) return itemName;
  const std::string digest = sha1();
  return digest.empty() ? std::string() : itemName + "_" + digest;
}

}  // namespace

bool Rebuilder::backupDestinationFile(MatchRecord& record) {
  try {
    const bool plainFile = record.kind == ArchiveType::Chd || destinationType == ArchiveType::None;
    std::error_code linkError;
    if (plainFile && fs::is_symlink(fs::symlink_status(record.destinationFile, linkError)) &&
        !fs::exists(record.destinationFile, linkError)) {
      // A link that leads nowhere holds nothing to keep.
      return true;
    }
    if (record.kind == ArchiveType::Chd) {
      std::lock_guard lock(backupFolderMutex);
      if (backupChdImage(record)) return true;
    } else if (!plainFile && isUnreadableContainer(fs::path(record.destinationContainer))) {
      std::lock_guard lock(backupFolderMutex);
      return backupUnreadableContainer(fs::path(record.destinationContainer), record.setName);
    } else {
      // One writer at a time adds to a set's backup zip.
      const std::string zip = (backupFolder / (record.setName + ".zip")).string();
      std::lock_guard lock(backupLocks[std::hash<std::string>{}(pathKey(zip)) % backupLocks.size()]);
      if (backupRom(record)) return true;
    }
  } catch (const std::exception&) {
  }
  spdlog::error("can't back up {}", record.destinationFile);
  return false;
}

bool Rebuilder::backupChdImage(const MatchRecord& record) {
  std::error_code ec;
  if (!fs::exists(backupFolder, ec) && (ec || !fs::create_directory(backupFolder))) return false;
  const std::string file = lastPathElement(record.itemName);
  fs::path target = backupFolder / file;
  if (file.empty() || !isInsideFolder(backupFolder, target, false)) return false;
  if (fs::exists(target)) target = backupFolder / (file + "_" + record.sha1);
  // Staged: a backup cut short never stands under its name.
  StagedFile staged(target);
  copyFileContents(fs::path(record.destinationFile), staged.path(), StagedFile::Durability::Written);
  staged.commit(false, StagedFile::Durability::Ready);
  return true;
}

bool Rebuilder::backupRom(const MatchRecord& record) {
  const fs::path zip = backupFolder / (record.setName + ".zip");
  if (!isInsideFolder(backupFolder, zip, false)) return false;
  const std::shared_ptr<Archive> backup = createArchive(zip);
  if (!backup) return false;

  if (destinationType == ArchiveType::None) {
    const fs::path file(record.destinationFile);
    const std::string name =
        backupName(*backup, zip, record.itemName, [&] { return ArchiveEntryFile(file).getSHA1(); });
    return !name.empty() && backup->compressFileAs({file, fs::path(name)});
  }

  const std::shared_ptr<Archive> container = createArchive(fs::path(record.destinationContainer));
  const std::shared_ptr<ArchiveEntry> present = container ? container->getEntry(fs::path(record.itemName)) : nullptr;
  if (!present) return false;
  // An entry whose data cannot be read is told apart by its stored bytes.
  const std::string name = backupName(*backup, zip, record.itemName, [&] {
    const std::string sha1 = present->getSHA1();
    return sha1.empty() ? present->getStoredSHA1() : sha1;
  });
  if (name.empty()) return false;
  if (getArchiveType(fs::path(record.destinationContainer)) == ArchiveType::Zip) {
    // As it is stored: also an entry whose data is damaged is kept.
    return container->copyEntriesAsStored({{present->getIndex(), fs::path(name)}}, zip);
  }
  return copyArchiveEntries(container, zip, {PathPair(fs::path(record.itemName), fs::path(name))});
}

bool Rebuilder::backupUnreadableContainer(const fs::path& container, const std::string& setName) {
  if (run.BackedUpContainers.count(pathKey(container.string()))) return true;
  try {
    std::error_code ec;
    if (!fs::exists(backupFolder, ec) && (ec || !fs::create_directory(backupFolder))) {
      spdlog::error("can't back up {}", container.string());
      return false;
    }
    const std::string name = container.filename().string();
    fs::path target = backupFolder / name;
    // The set's backup zip has the same name as a zip container; it must stay
    // a zip that later backups of the set can add to.
    if (fs::exists(fs::symlink_status(target)) || name == setName + ".zip") {
      const std::string sha1 = ArchiveEntryFile(container).getSHA1();
      if (sha1.empty()) {
        spdlog::error("can't back up {}", container.string());
        return false;
      }
      target = backupFolder / (name + "_" + sha1);
    }
    {
      StagedFile staged(target);
      copyFileContents(container, staged.path(), StagedFile::Durability::Written);
      staged.commit(false, StagedFile::Durability::Ready);
    }
    fs::remove(container);
    run.BackedUpContainers.insert(pathKey(container.string()));
    spdlog::info("{} can't be read, kept in the backup as {}", container.string(), target.string());
    return true;
  } catch (const std::exception&) {
    spdlog::error("can't back up {}", container.string());
    return false;
  }
}

void Rebuilder::cleanup(bool closeTemporaryArea) {
  std::lock_guard<std::mutex> lock(cleanupMutex);
  {
    // Waits for the temporary files being made; when closing, no later one
    // is made (the process is about to end).
    std::unique_lock<std::shared_mutex> temporary(temporaryAreaMutex);
    if (closeTemporaryArea) {
      temporaryAreaClosed = true;
      // The process ends after a stop: no file being written is finished.
      removeStagedFiles();
    }
    try {
      removeTempFolders(settings);
    } catch (const std::exception&) {
      // Reported where it happened; the clean-up goes on.
    }
  }

  if (deleteSources) {
    for (auto it = run.sourceSubfolders.rbegin(); it != run.sourceSubfolders.rend(); ++it) {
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

void Rebuilder::removeTempFolders(const std::shared_ptr<Settings>& config) {
  const fs::path base = temporaryBase(config);
  if (base.empty()) return;
  const fs::path folder = base / "_rebuilder_";
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) {
    spdlog::error("can't remove {}", folder.string());
    return;
  }
  // The default base is the program's own: it goes once nothing is left in it.
  if (base == fs::path(config->get("Rebuilder/TempFolderDefault"))) fs::remove(base, ec);
}
