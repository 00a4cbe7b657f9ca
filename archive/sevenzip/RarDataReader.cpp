#include "archive/sevenzip/RarDataReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "archive/Archive.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t bufferSize = 1 << 18;

struct ArchiveReadDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchiveReadPtr = std::unique_ptr<struct archive, ArchiveReadDeleter>;

// The form in which names from both listings are compared.
std::string nameKey(std::string name) {
  name = normalizeEntryName(name);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Writes all bytes to the stream; S_OK or the stream's failure.
HRESULT writeAll(ISequentialOutStream* stream, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    std::uint32_t done = 0;
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(size, 0x7FFFFFFF));
    const HRESULT result = stream->Write(data, chunk, &done);
    if (result != S_OK) return result;
    if (done == 0) return E_FAIL;
    data += done;
    size -= done;
  }
  return S_OK;
}

// An item that could not be reached gets its stream request and a data error.
HRESULT deliverFailure(std::uint32_t index, std::int32_t mode, IArchiveExtractCallback* callback) {
  ISequentialOutStream* raw = nullptr;
  HRESULT result = callback->GetStream(index, &raw, mode);
  ComPtr<ISequentialOutStream> stream = ComPtr<ISequentialOutStream>::adopt(raw);
  if (result != S_OK) return result;
  callback->PrepareOperation(mode);
  stream.reset();
  return callback->SetOperationResult(opResult::DataError);
}

}  // namespace

RarDataReader::RarDataReader(std::vector<fs::path> volumes, std::vector<SevenZipItem> items)
    : volumes_(std::move(volumes)), items_(std::move(items)) {}

HRESULT RarDataReader::run(const std::vector<std::uint32_t>& indices, bool test, IArchiveExtractCallback* callback) {
  // An archive stream is read once per pass, so an item wanted k times
  // needs k passes.
  std::vector<std::uint32_t> left = indices;
  std::sort(left.begin(), left.end());
  while (!left.empty()) {
    std::vector<std::uint32_t> once = left;
    once.erase(std::unique(once.begin(), once.end()), once.end());
    const HRESULT result = pass(once, test, callback);
    if (result != S_OK) return result;
    for (std::uint32_t index : once) left.erase(std::find(left.begin(), left.end(), index));
  }
  return S_OK;
}

std::map<std::pair<std::string, std::size_t>, std::size_t> RarDataReader::positionsByName() const {
  // Both listings name the items in the same order; an item is found by its
  // name and by how many items of that name came before it.
  std::map<std::pair<std::string, std::size_t>, std::size_t> positions;
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string key = nameKey(items_[i].path);
    positions[{key, seen[key]++}] = i;
  }
  return positions;
}

namespace {

// Opens libarchive's reader over the set's files; empty when it cannot.
ArchiveReadPtr openReader(const std::vector<fs::path>& volumes) {
  ArchiveReadPtr reader(archive_read_new());
  if (!reader) return reader;
  archive_read_support_format_rar(reader.get());
  archive_read_support_format_rar5(reader.get());
  std::vector<std::string> names;
  for (const auto& volume : volumes) names.push_back(volume.string());
  std::vector<const char*> nameList;
  for (const auto& name : names) nameList.push_back(name.c_str());
  nameList.push_back(nullptr);
  if (archive_read_open_filenames(reader.get(), nameList.data(), bufferSize) != ARCHIVE_OK) reader.reset();
  return reader;
}

// The data of an item that is a link: its target text, which is what the
// listing's size and CRC-32 describe. Empty for any other item.
std::string linkText(struct archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFLNK) return {};
  const char* target = archive_entry_symlink_utf8(entry);
  if (target == nullptr) target = archive_entry_symlink(entry);
  return target != nullptr ? std::string(target) : std::string();
}

}  // namespace

HRESULT RarDataReader::copyData(struct archive* reader, struct archive_entry* entry, const SevenZipItem& item,
                                ISequentialOutStream* stream, std::int32_t& outcome, bool& readable) {
  std::vector<std::uint8_t> buffer(bufferSize);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t total = 0;
  const auto deliver = [&](const std::uint8_t* data, std::size_t size) {
    crc = crc32(crc, data, static_cast<uInt>(size));
    total += size;
    // The stream refuses what goes beyond the item's size.
    return stream ? writeAll(stream, data, size) : S_OK;
  };
  const std::string text = linkText(entry);
  if (!text.empty()) {
    const HRESULT result = deliver(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (result != S_OK) return result;
  }
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
    if (got < 0) {
      const char* message = archive_error_string(reader);
      outcome = message != nullptr && std::string(message).find("CRC") != std::string::npos ? opResult::CrcError
                                                                                            : opResult::DataError;
      readable = got != ARCHIVE_FATAL;
      break;
    }
    if (got == 0) break;
    const HRESULT result = deliver(buffer.data(), static_cast<std::size_t>(got));
    if (result != S_OK) return result;
    if (total > item.size) {
      // More than its size: damaged, and decoded no further.
      outcome = opResult::DataError;
      break;
    }
  }
  if (outcome == opResult::Ok && total != item.size) outcome = opResult::DataError;
  if (outcome == opResult::Ok && item.hasCrc && static_cast<std::uint32_t>(crc) != item.crc) {
    outcome = opResult::CrcError;
  }
  return S_OK;
}

HRESULT RarDataReader::pass(const std::vector<std::uint32_t>& indices, bool test, IArchiveExtractCallback* callback) {
  const std::int32_t mode = test ? askMode::Test : askMode::Extract;
  const auto positionByName = positionsByName();
  std::map<std::uint32_t, const SevenZipItem*> wanted;
  for (std::uint32_t index : indices) {
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const SevenZipItem& item) { return item.index == index; });
    if (found != items_.end()) wanted[index] = &*found;
  }

  ArchiveReadPtr reader = openReader(volumes_);
  std::map<std::string, std::size_t> seen;
  bool readable = static_cast<bool>(reader);
  while (readable && !wanted.empty()) {
    struct archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) break;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* native = archive_entry_pathname(entry);
    const std::string key = nameKey(utf8 != nullptr ? utf8 : native != nullptr ? native : "");
    const auto position = positionByName.find({key, seen[key]++});
    if (position == positionByName.end()) continue;
    const SevenZipItem& item = items_[position->second];
    const auto want = wanted.find(item.index);
    if (want == wanted.end()) continue;
    wanted.erase(want);

    ISequentialOutStream* raw = nullptr;
    HRESULT result = callback->GetStream(item.index, &raw, mode);
    ComPtr<ISequentialOutStream> stream = ComPtr<ISequentialOutStream>::adopt(raw);
    if (result != S_OK) return result;
    callback->PrepareOperation(mode);
    std::int32_t outcome = opResult::Ok;
    if (!item.isFolder) {
      result = copyData(reader.get(), entry, item, stream.get(), outcome, readable);
      if (result != S_OK) return result;
    }
    stream.reset();
    result = callback->SetOperationResult(outcome);
    if (result != S_OK) return result;
  }
  for (const auto& [index, item] : wanted) {
    const HRESULT result = deliverFailure(index, mode, callback);
    if (result != S_OK) return result;
  }
  return S_OK;
}
