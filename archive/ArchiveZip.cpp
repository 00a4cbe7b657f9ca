#include "archive/ArchiveZip.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "archive/StagedZip.h"
#include "archive/ZipHandle.h"
#include "base/ReadOnlyFile.h"
#include "base/StagedFile.h"
#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t chunkSize = 8388608;  // 8 MiB

// Deletes every entry of the open zip that carries the name; false when none
// does or a deletion fails.
bool removeByName(ZipHandle& zip, const std::string& normalizedName) {
  const auto positions = zip.positionsOf(normalizedName);
  if (positions.empty()) return false;
  for (const auto position : positions) {
    if (zip_delete(zip.get(), position) != 0) return false;
  }
  return true;
}

// Adds entry `position` of `source` to `target` under `name` as its raw
// compressed data; false when libzip refuses.
bool addCopiedEntry(ZipHandle& target, ZipHandle& source, std::uint64_t position, const std::string& name) {
  zip_source_t* data = zip_source_zip(target.get(), source.get(), position, 0, 0, -1);
  if (data == nullptr) return false;
  if (zip_file_add(target.get(), name.c_str(), data, ZIP_FL_ENC_GUESS) < 0) {
    zip_source_free(data);
    return false;
  }
  return true;
}

// The state of a libzip source that hands on exactly the stored bytes of a
// stored entry of another open zip, read raw: they are never read to their
// end, so libzip never checks them against their CRC-32.
struct StoredBytes {
  zip_t* source;
  std::uint64_t position;
  std::uint64_t length;
  time_t modified;
  zip_file_t* file = nullptr;
  std::uint64_t done = 0;
  zip_error_t error{};
};

zip_int64_t storedBytesCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* bytes = static_cast<StoredBytes*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      bytes->file = zip_fopen_index(bytes->source, bytes->position, ZIP_FL_COMPRESSED);
      bytes->done = 0;
      if (bytes->file != nullptr) return 0;
      zip_error_set(&bytes->error, ZIP_ER_READ, 0);
      return -1;
    case ZIP_SOURCE_READ: {
      const std::uint64_t wanted = std::min<std::uint64_t>(length, bytes->length - bytes->done);
      if (wanted == 0) return 0;
      const zip_int64_t got = zip_fread(bytes->file, data, wanted);
      if (got <= 0) {
        zip_error_set(&bytes->error, ZIP_ER_READ, 0);
        return -1;
      }
      bytes->done += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      if (bytes->file != nullptr) zip_fclose(bytes->file);
      bytes->file = nullptr;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      stat->size = bytes->length;
      stat->mtime = bytes->modified;
      return sizeof(*stat);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&bytes->error, data, length);
    case ZIP_SOURCE_FREE:
      if (bytes->file != nullptr) zip_fclose(bytes->file);
      zip_error_fini(&bytes->error);
      delete bytes;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&bytes->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Adds entry `position` of `source` to `target` under `name` exactly as it
// is stored, also when its data is damaged: a stored entry through a source
// of its raw bytes (libzip then writes the CRC-32 of those bytes), any other
// as its raw compressed data. False when libzip refuses.
bool addStoredEntry(ZipHandle& target, ZipHandle& source, std::uint64_t position, const std::string& name) {
  zip_stat_t header;
  zip_stat_init(&header);
  if (zip_stat_index(source.get(), position, 0, &header) != 0) return false;
  const bool plain = (header.valid & ZIP_STAT_COMP_METHOD) != 0 && header.comp_method == ZIP_CM_STORE &&
                     (header.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && header.encryption_method == ZIP_EM_NONE &&
                     (header.valid & ZIP_STAT_COMP_SIZE) != 0;
  if (!plain) return addCopiedEntry(target, source, position, name);
  auto* bytes = new StoredBytes{source.get(), position, header.comp_size,
                                (header.valid & ZIP_STAT_MTIME) != 0 ? header.mtime : time_t{0}};
  zip_error_init(&bytes->error);
  zip_source_t* data = zip_source_function(target.get(), storedBytesCallback, bytes);
  if (data == nullptr) {
    zip_error_fini(&bytes->error);
    delete bytes;
    return false;
  }
  const zip_int64_t added = zip_file_add(target.get(), name.c_str(), data, ZIP_FL_ENC_GUESS);
  if (added < 0) {
    zip_source_free(data);
    return false;
  }
  return zip_set_file_compression(target.get(), static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0) == 0;
}

// Adds a file from disk under `name`, deflated at level 9, replacing an entry
// of that exact name added earlier in the same session; false when the file
// is not a readable regular file or libzip refuses. libzip reads the file
// only when the zip is closed.
bool addFileEntry(ZipHandle& zip, const fs::path& file, const std::string& name) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  if (ReadOnlyFile readable; !readable.open(file)) return false;
  zip_source_t* data = zip_source_file(zip.get(), file.c_str(), 0, -1);
  if (data == nullptr) return false;
  const zip_int64_t position = zip_file_add(zip.get(), name.c_str(), data, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
  if (position < 0) {
    zip_source_free(data);
    return false;
  }
  return zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(position), ZIP_CM_DEFLATE, 9) == 0;
}

// Writes all bytes to a file descriptor; false on a write error.
bool writeAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length != 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Closes a libzip entry reader when it goes out of scope.
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Copies exactly `size` bytes of the entry to fd, then reads one byte more,
// which must find the end (where libzip checks the CRC-32): an entry that
// gives more is oversized and is read no further.
bool copyExactly(zip_file_t* file, std::uint64_t size, int fd, bool& oversized) {
  const std::uint64_t length = std::max<std::uint64_t>(std::min(size, chunkSize), 1);
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(length));
  std::uint64_t remaining = size;
  while (remaining != 0) {
    const zip_int64_t got = zip_fread(file, buffer.get(), std::min(remaining, length));
    if (got <= 0) return false;
    if (!writeAll(fd, buffer.get(), static_cast<std::size_t>(got))) return false;
    remaining -= static_cast<std::uint64_t>(got);
  }
  std::uint8_t extra;
  const zip_int64_t beyond = zip_fread(file, &extra, 1);
  oversized = beyond > 0;
  return beyond == 0;
}

// Claims the name in the target for the first pair that asks for it, and
// lists the pair when this zip holds its entry.
void addCopy(std::vector<std::pair<std::uint64_t, std::string>>& list, std::unordered_set<std::string>& claimed,
             const std::uint64_t* position, const fs::path& targetName) {
  std::string name = normalizeEntryName(targetName.string());
  if (!claimed.insert(name).second || position == nullptr) return;
  list.emplace_back(*position, std::move(name));
}

}  // namespace

ArchiveZip::ArchiveZip(fs::path path) : path_(std::move(path)) {
  nameIndex_.max_load_factor(1.0f);
  nameIndex_.rehash(8);
}

fs::path ArchiveZip::getPath() const { return path_; }

const std::uint64_t* ArchiveZip::findPosition(const std::string& normalizedName) const {
  const auto found = nameIndex_.find(normalizedName);
  return found == nameIndex_.end() ? nullptr : &found->second;
}

bool ArchiveZip::load() {
  entries_.clear();
  nameIndex_.clear();
  cache_ = std::make_shared<ZipLoadCache>(path_);
  std::optional<ZipHandle> zip;
  try {
    zip.emplace(path_, ZipHandle::Mode::ReadOnly);
    const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
    entries_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto position = static_cast<std::uint64_t>(i);
      zip_stat_t header;
      zip_stat_init(&header);
      if (zip_stat_index(zip->get(), position, 0, &header) != 0) throw ZipError(zip->errorText());
      const std::string name = (header.valid & ZIP_STAT_NAME) != 0 && header.name != nullptr ? header.name : "";
      const std::uint32_t crc = (header.valid & ZIP_STAT_CRC) != 0 ? header.crc : 0;
      const std::uint64_t size = (header.valid & ZIP_STAT_SIZE) != 0 ? header.size : 0;
      entries_.emplace_back(position, path_, name, crc, size, cache_);
      nameIndex_.emplace(entries_.back().getPath(), position);  // a repeated name keeps its first entry
    }
    zip->close();
    return true;
  } catch (const std::exception&) {
    if (zip) zip->discard();
    entries_.clear();
    nameIndex_.clear();
    spdlog::error("can't access: {}", path_.string());
    return false;
  }
}

std::vector<std::shared_ptr<ArchiveEntry>> ArchiveZip::getEntries() {
  if (!indexed()) load();
  std::vector<std::shared_ptr<ArchiveEntry>> copies;
  copies.reserve(entries_.size());
  for (const auto& entry : entries_) copies.push_back(std::make_shared<ArchiveEntryZip>(entry));
  return copies;
}

std::shared_ptr<ArchiveEntry> ArchiveZip::getEntry(const fs::path& name) {
  if (!indexed()) load();
  const std::uint64_t* position = findPosition(normalizeEntryName(name.string()));
  if (position == nullptr) return {};
  return std::make_shared<ArchiveEntryZip>(entries_[*position]);
}

std::shared_ptr<ArchiveEntry> ArchiveZip::getEntryAt(std::uint64_t index) {
  if (!indexed()) load();
  if (index >= entries_.size()) return {};
  return std::make_shared<ArchiveEntryZip>(entries_[index]);
}

std::vector<std::string> ArchiveZip::getDuplicateNames() {
  if (!indexed()) load();
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.getPath());
  return duplicateNames(names);
}

bool ArchiveZip::copyFiles(PathPairList items, const fs::path& target, bool createFolder) {
  if (!indexed()) load();
  sortUnique(items);
  PositionNames list;
  std::unordered_set<std::string> claimed;
  for (const auto& [entryName, targetName] : items)
    addCopy(list, claimed, findPosition(normalizeEntryName(entryName.string())), targetName);
  return copyPositions(list, target, createFolder);
}

bool ArchiveZip::copyEntries(IndexPairList items, const fs::path& target, bool createFolder) {
  if (!indexed()) load();
  sortUnique(items);
  PositionNames list;
  std::unordered_set<std::string> claimed;
  for (const auto& [index, targetName] : items)
    addCopy(list, claimed, index < entries_.size() ? &index : nullptr, targetName);
  for (const auto& [position, name] : list) {
    if (!entries_[position].checkData()) {
      spdlog::error("can't copy files from {} to {}: {} is damaged", path_.string(), target.string(),
                    entries_[position].getPath());
      return false;
    }
  }
  return copyPositions(list, target, createFolder);
}

bool ArchiveZip::copyEntriesAsStored(IndexPairList items, const fs::path& target) {
  if (!indexed()) load();
  sortUnique(items);
  PositionNames list;
  std::unordered_set<std::string> claimed;
  for (const auto& [index, targetName] : items)
    addCopy(list, claimed, index < entries_.size() ? &index : nullptr, targetName);
  return copyPositions(list, target, true, true);
}

bool ArchiveZip::copyPositions(const PositionNames& items, const fs::path& target, bool createFolder, bool asStored) {
  if (items.empty()) return false;
  std::optional<ZipHandle> source;
  try {
    source.emplace(path_, ZipHandle::Mode::ReadOnly);
  } catch (const std::exception&) {
    spdlog::error("can't access: {}", path_.string());
    return false;
  }

  // The source stays open until the target is closed: libzip reads the
  // copied data only while writing the target.
  bool result = false;
  std::optional<ZipHandle> destination;
  try {
    std::error_code error;
    const fs::path folder = target.parent_path();
    if (!fs::exists(target, error) && !folder.empty() && !fs::exists(folder, error)) {
      if (!createFolder) throw ZipError("no folder for " + target.string());
      fs::create_directories(folder);
    }
    StagedZip staged(target);
    destination.emplace(staged.path(), staged.mode());
    for (const auto& [position, name] : items) {
      result = destination->positionsOf(name).empty() || removeByName(*destination, name);
      if (result) {
        result = asStored ? addStoredEntry(*destination, *source, position, name)
                          : addCopiedEntry(*destination, *source, position, name);
      }
      if (!result) {
        spdlog::error("can't copy files from {} to {}", path_.string(), target.string());
        break;
      }
    }
    destination->close();
    staged.commit();
  } catch (const std::exception&) {
    // Nothing reaches the target unless its close and commit succeed.
    if (destination) destination->discard();
    spdlog::error("can't access: {}", target.string());
    result = false;
  }
  source->discard();
  return result;
}

bool ArchiveZip::removeFiles(PathList names, bool removeIfEmpty) {
  bool result = false;
  StagedZip::Result written = StagedZip::Result::Unchanged;
  std::optional<ZipHandle> zip;
  try {
    StagedZip staged(path_);
    if (!staged.existed()) throw ZipError("no zip at " + path_.string());
    zip.emplace(staged.path(), ZipHandle::Mode::Change);
    sortUnique(names);
    bool removed = !names.empty();
    bool anyHeld = false;
    for (const auto& name : names) {
      const auto positions = zip->positionsOf(normalizeEntryName(name.string()));
      anyHeld = anyHeld || !positions.empty();
      for (const auto position : positions) {
        if (zip_delete(zip->get(), position) != 0) removed = false;
      }
    }
    if (!anyHeld) removed = false;
    if (!removed) {
      zip_unchange_all(zip->get());
      spdlog::error("can't remove files from: {}", path_.string());
    }
    result = removed;
    zip->close();
    written = staged.commit();
    // libzip deletes a zip whose last entry was removed.
    if (written == StagedZip::Result::Emptied && !removeIfEmpty) staged.commitEmpty();
  } catch (const std::exception&) {
    if (zip) zip->discard();
    spdlog::error("can't access: {}", path_.string());
    return false;  // the zip is as it was
  }

  try {
    if (written == StagedZip::Result::Emptied && removeIfEmpty) {
      entries_.clear();
      nameIndex_.clear();
      if (!fs::remove(path_)) spdlog::error("can't remove: {}", path_.string());
      return result;
    }
    const bool readable = load();
    // A zip that cannot be read again is kept: it may still hold entries.
    if (removeIfEmpty && readable && !indexed()) {
      if (!fs::remove(path_)) spdlog::error("can't remove: {}", path_.string());
    }
  } catch (const std::exception&) {
    spdlog::error("can't access: {}", path_.string());
  }
  return result;
}

bool ArchiveZip::extractEntry(ZipHandle& zip, std::uint64_t position, const fs::path& destination, bool& oversized) {
  std::error_code error;
  const fs::path folder = destination.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, error);
    if (error) return false;
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.get(), position, 0));
  if (!file) return false;
  StagedFile staged(destination);
  const int fd = ::open(staged.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = copyExactly(file.get(), entries_[position].getSize(), fd, oversized);
  if (::close(fd) != 0) ok = false;
  if (!ok) return false;
  staged.commit(true);  // a filesystem_error reaches the caller; the staged file goes
  return true;
}

bool ArchiveZip::extractPositions(const IndexPairList& items, const std::vector<std::string>& names) {
  bool result = false;
  std::optional<ZipHandle> zip;
  try {
    zip.emplace(path_, ZipHandle::Mode::ReadOnly);
    for (std::size_t i = 0; i < items.size(); ++i) {
      bool oversized = false;
      try {
        result = extractEntry(*zip, items[i].first, items[i].second, oversized);
      } catch (const fs::filesystem_error&) {
        result = false;
      }
      if (!result) {
        spdlog::error("can't decompress file: {} in: {}{}", names[i], path_.string(), oversized ? ": Data Error" : "");
        break;
      }
    }
    zip->close();
  } catch (const std::exception&) {
    if (zip) zip->discard();
    spdlog::error("can't access: {}", path_.string());
  }
  return result;
}

bool ArchiveZip::decompressFiles(PathPairList items) {
  if (!indexed()) load();
  sortUnique(items);
  IndexPairList positions;
  std::vector<std::string> names;
  for (const auto& [entryName, destination] : items) {
    const std::uint64_t* position = findPosition(normalizeEntryName(entryName.string()));
    if (position == nullptr) {
      spdlog::error("can't decompress file: {} in: {}", entryName.string(), path_.string());
      return false;
    }
    positions.emplace_back(*position, destination);
    names.push_back(entryName.string());
  }
  return !positions.empty() && extractPositions(positions, names);
}

bool ArchiveZip::decompressEntries(IndexPairList items) {
  if (!indexed()) load();
  sortUnique(items);
  std::vector<std::string> names;
  for (const auto& [index, destination] : items) {
    if (index >= entries_.size()) {
      spdlog::error("can't decompress file: entry {} in: {}", index, path_.string());
      return false;
    }
    names.push_back(entries_[index].getPath());
  }
  return !items.empty() && extractPositions(items, names);
}

bool ArchiveZip::compressFilesAs(PathPairList items) {
  std::error_code error;
  const bool exists = fs::exists(path_, error);
  if (error) {
    spdlog::error("can't access: {}", path_.string());
    return false;
  }
  if (exists) load();

  bool result = false;
  std::optional<ZipHandle> zip;
  try {
    if (!exists) {
      const fs::path folder = path_.parent_path();
      if (!folder.empty() && !fs::exists(folder)) fs::create_directories(folder);
    }
    StagedZip staged(path_);
    zip.emplace(staged.path(), staged.mode());
    sortUnique(items);
    // Names whose old entries are gone already in this session: a second
    // file for one name replaces the first instead of adding a twin entry.
    std::unordered_set<std::string> replaced;
    for (const auto& [file, nameInArchive] : items) {
      const std::string name = normalizeEntryName(nameInArchive.string());
      if (findPosition(name) != nullptr && replaced.insert(name).second) {
        result = removeByName(*zip, name);
        if (!result) {
          spdlog::error("can't remove file: {} from: {}", nameInArchive.string(), path_.string());
          break;
        }
      }
      result = addFileEntry(*zip, file, name);
      if (!result) {
        spdlog::error("can't add file: {} to: {}", file.string(), path_.string());
        break;
      }
    }
    zip->close();
    staged.commit();
  } catch (const std::exception&) {
    // Nothing reaches the zip unless its close and commit succeed.
    if (zip) zip->discard();
    spdlog::error("can't access: {}", path_.string());
    return false;
  }
  load();
  return result;
}

bool ArchiveZip::renameFiles(PathPairList items) {
  if (!indexed()) load();
  bool result = false;
  std::optional<ZipHandle> zip;
  try {
    StagedZip staged(path_);
    if (!staged.existed()) throw ZipError("no zip at " + path_.string());
    zip.emplace(staged.path(), ZipHandle::Mode::Change);
    sortUnique(items);
    std::unordered_set<std::string> oldNames;
    for (const auto& item : items) oldNames.insert(normalizeEntryName(item.first.string()));

    bool valid = true;
    std::vector<std::pair<std::uint64_t, std::string>> renames;  // (position, new name)
    for (const auto& [oldName, newName] : items) {
      const std::string from = normalizeEntryName(oldName.string());
      const std::string to = normalizeEntryName(newName.string());
      const std::uint64_t* position = findPosition(from);
      if (position == nullptr || from == to || (findPosition(to) != nullptr && oldNames.count(to) == 0)) {
        valid = false;
        break;
      }
      renames.emplace_back(*position, to);
    }

    if (!valid) {
      spdlog::error("can't rename files in: {}", path_.string());
    } else if (!renames.empty()) {
      // Every entry first takes a free temporary name, so that names can be
      // swapped or passed along; libzip refuses a name that is in use.
      bool ok = true;
      for (std::size_t i = 0; ok && i < renames.size(); ++i) {
        const bool folder = !entries_[renames[i].first].getPath().empty() && entries_[renames[i].first].getPath().back() == '/';
        std::string temporary;
        for (std::size_t n = i;; n += renames.size()) {
          temporary = ".rebuilder-rename-" + std::to_string(n) + (folder ? "/" : "");
          if (zip_name_locate(zip->get(), temporary.c_str(), ZIP_FL_ENC_RAW) < 0) break;
        }
        ok = zip_file_rename(zip->get(), renames[i].first, temporary.c_str(), ZIP_FL_ENC_GUESS) == 0;
      }
      for (std::size_t i = 0; ok && i < renames.size(); ++i) {
        ok = zip_file_rename(zip->get(), renames[i].first, renames[i].second.c_str(), ZIP_FL_ENC_GUESS) == 0;
      }
      if (!ok) {
        zip_unchange_all(zip->get());
        spdlog::error("can't rename files in: {}", path_.string());
      }
      result = ok;
    }
    zip->close();
    staged.commit();
  } catch (const std::exception&) {
    if (zip) zip->discard();
    spdlog::error("can't access: {}", path_.string());
    return false;  // nothing was written
  }
  load();
  return result;
}
