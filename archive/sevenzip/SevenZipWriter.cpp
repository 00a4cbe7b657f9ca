#include "archive/sevenzip/SevenZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include "archive/Archive.h"
#include "archive/sevenzip/SevenZipLibrary.h"
#include "archive/sevenzip/SevenZipReader.h"
#include "archive/sevenzip/SevenZipStreams.h"
#include "archive/sevenzip/SevenZipUpdateCallback.h"
#include "base/StagedFile.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

// Attribute bits 7-Zip stores: "archive", plus the Unix mode in the high half.
constexpr std::uint32_t attributeArchive = 0x20;
constexpr std::uint32_t attributeDirectory = 0x10;
constexpr std::uint32_t attributeUnixExtension = 0x8000;

// How many archives this process is writing at this moment.
std::atomic<unsigned> activeWriters{0};

// Counts one archive being written while it lives.
class ActiveWriter {
 public:
  ActiveWriter() { activeWriters.fetch_add(1); }
  ~ActiveWriter() { activeWriters.fetch_sub(1); }
  ActiveWriter(const ActiveWriter&) = delete;
  ActiveWriter& operator=(const ActiveWriter&) = delete;
};

// LZMA2 at level 5 gives a thread a block of four times its 16 MiB
// dictionary: a thread more helps only with that much more data.
constexpr std::uint64_t kBytesPerThread = 64ull << 20;

// The threads for compressing newBytes: one per block of data, and no more
// than this archive's share of the hardware's threads while others are
// being written at the same time (each of them is worked on by a thread of
// its own already).
unsigned compressionThreads(std::uint64_t newBytes) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned share = std::max(1u, hardware / std::max(1u, activeWriters.load()));
  const std::uint64_t blocks = newBytes / kBytesPerThread + 1;
  return static_cast<unsigned>(std::min<std::uint64_t>(blocks, share));
}

// Sets the level and the number of threads on a new or updated archive.
void setCompressionProperties(IOutArchive* archive, std::uint64_t newBytes) {
  ComPtr<IOutArchive> handle(archive);
  ComPtr<ISetProperties> properties = handle.query<ISetProperties>(IID_ISetProperties);
  if (!properties) return;
  const unsigned threads = compressionThreads(newBytes);
  const wchar_t* names[] = {L"x", L"mt"};
  PROPVARIANT values[2]{};
  setVariantUInt32(&values[0], 5);
  setVariantUInt32(&values[1], threads);
  const HRESULT result = properties->SetProperties(names, values, 2);
  if (result != S_OK) throw SevenZipError("Failed to set the compression properties", result);
}

// Opens the archive's temporary file for writing, with the archive's
// permissions when it exists. Throws SevenZipError.
int createStaged(const fs::path& archive, const StagedFile& staged) {
  const int fd = ::open(staged.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw SevenZipError("Failed to create the output archive " + staged.path().string(), hresultFromErrno(errno));
  struct stat info;
  if (stat(archive.c_str(), &info) == 0) fchmod(fd, info.st_mode & 07777);
  return fd;
}

// Writes the items through the library into the archive's temporary file
// and puts it in the archive's place. Throws SevenZipError; on failure
// nothing is left behind.
void writeArchive(IOutArchive* outArchive, std::vector<SevenZipUpdateItem> items, const fs::path& archive) {
  const ActiveWriter active;
  std::uint64_t newBytes = 0;
  for (const auto& item : items) {
    if (item.newData) newBytes += item.size;
  }
  setCompressionProperties(outArchive, newBytes);
  StagedFile staged(archive);
  ComPtr<OutFileStream> stream = OutFileStream::adoptDescriptor(createStaged(archive, staged));
  ComPtr<SevenZipUpdateCallback> callback(new SevenZipUpdateCallback(std::move(items)));
  const HRESULT result = outArchive->UpdateItems(stream.get(), callback->count(), callback.get());
  if (result != S_OK) {
    if (auto error = callback->error()) throw *error;
    throw SevenZipError("Failed to update the archive", result);
  }
  if (auto error = callback->error()) throw *error;
  if (!stream->close()) throw SevenZipError("Failed to write the archive", hresultFromErrno(errno));
  try {
    staged.commit(true);
  } catch (const fs::filesystem_error& error) {
    throw SevenZipError("Failed to replace the archive", hresultFromErrno(error.code().value()));
  }
}

// The item for a file from disk; throws SevenZipError when it cannot be read.
SevenZipUpdateItem newItem(const fs::path& file, const std::string& name) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0)
    throw SevenZipError("Failed to open the input file: " + file.string(), hresultFromErrno(errno));
  SevenZipUpdateItem item;
  item.newData = true;
  item.newProperties = true;
  item.file = file;
  item.name = normalizeEntryName(name);
  item.isFolder = S_ISDIR(info.st_mode);
  item.size = item.isFolder ? 0 : static_cast<std::uint64_t>(info.st_size);
  item.attributes = (item.isFolder ? attributeDirectory : attributeArchive) | attributeUnixExtension |
                    (static_cast<std::uint32_t>(info.st_mode & 0xFFFF) << 16);
  item.modified = fileTimeOf(file);
  return item;
}

ComPtr<IOutArchive> outArchiveOf(const SevenZipReader& reader) {
  ComPtr<IInArchive> in(reader.archive());
  ComPtr<IOutArchive> out = in.query<IOutArchive>(IID_IOutArchive);
  if (!out) throw SevenZipError("The archive cannot be changed", E_NOINTERFACE);
  return out;
}

}  // namespace

void SevenZipCompressor::compress(const std::map<std::string, std::string>& files, const fs::path& archive,
                                  bool update) {
  const SevenZipLibrary& library = requireSevenZipLibrary();
  std::vector<SevenZipUpdateItem> items;
  std::vector<SevenZipUpdateItem> added;
  std::unordered_set<std::string> addedNames;
  for (const auto& [file, name] : files) {
    added.push_back(newItem(file, name));
    addedNames.insert(added.back().name);
  }
  if (update) {
    SevenZipReader reader(archive, "7z");
    for (const auto& old : reader.items()) {
      if (addedNames.count(normalizeEntryName(old.path)) != 0) continue;  // replaced by a new file
      SevenZipUpdateItem kept;
      kept.oldIndex = old.index;
      items.push_back(kept);
    }
    items.insert(items.end(), added.begin(), added.end());
    ComPtr<IOutArchive> out = outArchiveOf(reader);
    writeArchive(out.get(), std::move(items), archive);
    return;
  }
  const SevenZipFormat* format = library.findFormat("7z");
  if (format == nullptr) throw SevenZipError("The 7-zip library has no 7z format", E_FAIL);
  ComPtr<IOutArchive> out =
      ComPtr<IOutArchive>::adopt(static_cast<IOutArchive*>(library.createObject(format->classId, IID_IOutArchive)));
  writeArchive(out.get(), std::move(added), archive);
}

SevenZipEditor::SevenZipEditor(fs::path archive) : archive_(std::move(archive)) {
  // Fails now for anything that is not a readable 7z archive.
  SevenZipReader check(archive_, "7z");
}

void SevenZipEditor::applyChanges() {
  if (deletions_.empty() && renames_.empty()) return;
  SevenZipReader reader(archive_, "7z");
  std::vector<SevenZipUpdateItem> items;
  for (const auto& old : reader.items()) {
    if (deletions_.count(old.index) != 0) continue;
    SevenZipUpdateItem item;
    item.oldIndex = old.index;
    const auto renamed = renames_.find(old.index);
    if (renamed != renames_.end()) {
      item.newProperties = true;
      item.name = normalizeEntryName(renamed->second);
      item.isFolder = old.isFolder;
      item.size = old.size;
      PropVariant value;
      reader.itemProperty(old.index, prop::Attrib, value);
      if (auto attributes = value.unsignedValue()) item.attributes = static_cast<std::uint32_t>(*attributes);
      reader.itemProperty(old.index, prop::MTime, value);
      if (value.type() == VT_FILETIME)
        item.modified = (static_cast<std::uint64_t>(value.get().filetime.high) << 32) | value.get().filetime.low;
    }
    items.push_back(std::move(item));
  }
  ComPtr<IOutArchive> out = outArchiveOf(reader);
  writeArchive(out.get(), std::move(items), archive_);
}
