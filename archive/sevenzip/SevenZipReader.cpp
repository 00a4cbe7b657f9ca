#include "archive/sevenzip/SevenZipReader.h"

#include <cerrno>
#include <cwchar>
#include <string>

#include "archive/sevenzip/RarDataReader.h"
#include "archive/sevenzip/SevenZipExtractCallback.h"
#include "archive/sevenzip/SevenZipLibrary.h"
#include "archive/sevenzip/SevenZipStreams.h"
#include "base/TextHelpers.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

// How many leading bytes format detection looks at.
constexpr std::uint32_t headSize = 1 << 16;

// The progress and volume callback of an open: hands out the other files of
// a multi-volume set (from the first file's folder only) and notes them.
class SevenZipOpenCallback final
    : public ComObject<SevenZipOpenCallback, IArchiveOpenCallback, IArchiveOpenVolumeCallback> {
 public:
  explicit SevenZipOpenCallback(fs::path first) : first_(first), volumes_{std::move(first)} {}

  // The files handed out so far, the first one first.
  const std::vector<fs::path>& volumes() const { return volumes_; }

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback)
      return answer(static_cast<IArchiveOpenCallback*>(this), out);
    if (iid == IID_IArchiveOpenVolumeCallback) return answer(static_cast<IArchiveOpenVolumeCallback*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT SetTotal(const std::uint64_t*, const std::uint64_t*) override { return S_OK; }
  HRESULT SetCompleted(const std::uint64_t*, const std::uint64_t*) override { return S_OK; }

  HRESULT GetProperty(PROPID id, PROPVARIANT* value) override {
    if (value == nullptr) return E_INVALIDARG;
    try {
      if (id == prop::Name) setVariant(value, first_.filename().string());
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT GetStream(const wchar_t* name, IInStream** stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    *stream = nullptr;
    try {
      // Only a plain file name in the first volume's folder is served.
      const fs::path asked = fromWide(name, std::wcslen(name));
      if (asked.empty() || asked.has_parent_path() || asked == "." || asked == "..") return S_FALSE;
      const fs::path file = first_.parent_path() / asked;
      std::error_code error;
      if (!fs::is_regular_file(file, error)) return S_FALSE;
      ComPtr<InFileStream> opened = InFileStream::open(file);
      if (!opened) return S_FALSE;
      volumes_.push_back(file);
      *stream = ComPtr<IInStream>(opened.get()).detach();
      return S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  friend class ComObject<SevenZipOpenCallback, IArchiveOpenCallback, IArchiveOpenVolumeCallback>;
  ~SevenZipOpenCallback() = default;
  fs::path first_;
  std::vector<fs::path> volumes_;
};

std::string readHead(IInStream* stream) {
  std::string head(headSize, '\0');
  std::uint32_t filled = 0;
  if (stream->Seek(0, 0, nullptr) != S_OK) return {};
  while (filled < headSize) {
    std::uint32_t got = 0;
    if (stream->Read(head.data() + filled, headSize - filled, &got) != S_OK || got == 0) break;
    filled += got;
  }
  head.resize(filled);
  return head;
}

void addOnce(std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return;
  names.push_back(name);
}

// The formats to try, best first: those whose signature the head carries,
// those that claim the file's extension, those whose own test accepts it.
std::vector<std::string> candidateFormats(const std::string& head, const fs::path& name) {
  const auto& library = requireSevenZipLibrary();
  std::vector<std::string> names;
  for (const auto& format : library.formats())
    for (const auto& signature : format.signatures)
      if (format.signatureOffset + signature.size() <= head.size() &&
          head.compare(format.signatureOffset, signature.size(), signature) == 0)
        addOnce(names, format.name);
  std::string extension = toLower(name.extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  if (!extension.empty())
    for (const auto& format : library.formats())
      for (const auto& e : format.extensions)
        if (e == extension) addOnce(names, format.name);
  for (const auto& format : library.formats())
    if (format.isArc != nullptr &&
        format.isArc(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()) == 1)
      addOnce(names, format.name);
  return names;
}

}  // namespace

SevenZipReader::SevenZipReader(const fs::path& file, const std::string& format) : path_(file) {
  requireSevenZipLibrary();
  ComPtr<InFileStream> opened = InFileStream::open(file);
  if (!opened) throw SevenZipError("Failed to open the archive file", hresultFromErrno(errno));
  ComPtr<IInStream> stream(opened.get());
  const std::vector<std::string> candidates =
      format.empty() ? candidateFormats(readHead(stream.get()), file) : std::vector<std::string>{format};
  for (const auto& name : candidates)
    if (tryOpen(name, stream, true)) break;
  if (!archive_) throw SevenZipError("Failed to open the archive", S_FALSE);

  if (format_ == "Split") {
    // A ".001" set: the joined volumes hold one archive.
    split_ = std::move(archive_);
    multiVolume_ = true;
    ComPtr<IInArchiveGetStream> getStream = split_.query<IInArchiveGetStream>(IID_IInArchiveGetStream);
    ComPtr<ISequentialInStream> sequential;
    if (!getStream || getStream->GetStream(0, sequential.out()) != S_OK || !sequential)
      throw SevenZipError("Failed to open the archive", E_FAIL);
    ComPtr<IInStream> inner = sequential.query<IInStream>(IID_IInStream);
    if (!inner) throw SevenZipError("Failed to open the archive", E_FAIL);
    PropVariant innerName;
    split_->GetProperty(0, prop::Path, innerName.out());
    const fs::path innerPath = innerName.text().value_or(file.stem().string());
    std::vector<fs::path> volumes = volumes_;
    for (const auto& name : candidateFormats(readHead(inner.get()), innerPath))
      if (name != "Split" && tryOpen(name, inner, false)) break;
    volumes_ = std::move(volumes);
    if (!archive_) throw SevenZipError("Failed to open the archive", S_FALSE);
  } else {
    PropVariant isVolume;
    archive_->GetArchiveProperty(prop::IsVolume, isVolume.out());
    multiVolume_ = isVolume.boolean().value_or(false) || volumes_.size() > 1;
  }
}

SevenZipReader::~SevenZipReader() {
  if (archive_) archive_->Close();
  archive_.reset();
  if (split_) split_->Close();
}

bool SevenZipReader::tryOpen(const std::string& formatName, ComPtr<IInStream> stream, bool withVolumes) {
  const SevenZipFormat* format = requireSevenZipLibrary().findFormat(formatName);
  if (format == nullptr) return false;
  ComPtr<IInArchive> archive;
  try {
    archive = ComPtr<IInArchive>::adopt(
        static_cast<IInArchive*>(requireSevenZipLibrary().createObject(format->classId, IID_IInArchive)));
  } catch (const SevenZipError&) {
    return false;
  }
  if (stream->Seek(0, 0, nullptr) != S_OK) return false;
  ComPtr<SevenZipOpenCallback> callback;
  if (withVolumes) callback = ComPtr<SevenZipOpenCallback>(new SevenZipOpenCallback(path_));
  const std::uint64_t maxCheckStart = 0;
  IArchiveOpenCallback* openCallback = callback.get();
  if (archive->Open(stream.get(), &maxCheckStart, openCallback) != S_OK) {
    archive->Close();
    return false;
  }
  archive_ = std::move(archive);
  format_ = formatName;
  volumes_ = callback ? callback->volumes() : std::vector<fs::path>{path_};
  return true;
}

bool SevenZipReader::isSolid() const {
  PropVariant solid;
  if (archive_->GetArchiveProperty(prop::Solid, solid.out()) != S_OK) return false;
  return solid.boolean().value_or(false);
}

std::uint32_t SevenZipReader::itemsCount() const {
  std::uint32_t count = 0;
  if (archive_->GetNumberOfItems(&count) != S_OK) throw SevenZipError("Failed to get the number of items", E_FAIL);
  return count;
}

void SevenZipReader::itemProperty(std::uint32_t index, PROPID id, PropVariant& value) const {
  // The library does not check the index itself.
  if (index >= itemsCount()) throw SevenZipError("Invalid item index " + std::to_string(index), E_INVALIDARG);
  const HRESULT result = archive_->GetProperty(index, id, value.out());
  if (result != S_OK) throw SevenZipError("Failed to get the property of an item", result);
}

SevenZipItem SevenZipReader::item(std::uint32_t index) const {
  SevenZipItem item;
  item.index = index;
  PropVariant value;
  itemProperty(index, prop::Path, value);
  if (auto text = value.text()) {
    item.path = *text;
  } else {
    itemProperty(index, prop::Name, value);
    item.path = value.text().value_or(std::string());
  }
  itemProperty(index, prop::IsDir, value);
  item.isFolder = value.boolean().value_or(false);
  itemProperty(index, prop::Size, value);
  item.size = value.unsignedValue().value_or(0);
  itemProperty(index, prop::CRC, value);
  if (auto crc = value.unsignedValue()) {
    item.crc = static_cast<std::uint32_t>(*crc);
    item.hasCrc = true;
  }
  itemProperty(index, prop::VolumeIndex, value);
  item.volumeIndex = value.unsignedValue();
  itemProperty(index, prop::PackSize, value);
  item.packSize = value.unsignedValue();
  return item;
}

std::vector<SevenZipItem> SevenZipReader::items() const {
  const std::uint32_t count = itemsCount();
  std::vector<SevenZipItem> all;
  all.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) all.push_back(item(i));
  return all;
}

HRESULT SevenZipReader::run(const std::vector<std::uint32_t>& indices, bool all, bool test,
                            IArchiveExtractCallback* callback) {
  if (isRar() && !requireSevenZipLibrary().hasRarDecoder()) {
    std::vector<SevenZipItem> listing = items();
    std::vector<std::uint32_t> wanted = indices;
    if (all)
      for (const auto& item : listing) wanted.push_back(item.index);
    return RarDataReader(volumes_, std::move(listing)).run(wanted, test, callback);
  }
  return archive_->Extract(all ? nullptr : indices.data(), all ? 0xFFFFFFFFu : static_cast<std::uint32_t>(indices.size()),
                           test ? 1 : 0, callback);
}

void SevenZipReader::extract(const std::vector<std::uint32_t>& indices, const fs::path& outputFolder) {
  if (indices.empty()) throw SevenZipError("Cannot extract items", E_INVALIDARG);
  const std::uint32_t count = itemsCount();
  for (std::uint32_t index : indices)
    if (index >= count) throw SevenZipError("Cannot extract item at the index " + std::to_string(index), E_INVALIDARG);
  ComPtr<SevenZipExtractCallback> callback(
      new SevenZipExtractCallback(archive_.get(), *this, SevenZipExtractCallback::Form::Files, outputFolder));
  const HRESULT result = run(indices, false, false, callback.get());
  if (result != S_OK) {
    if (callback->error()) throw *callback->error();
    throw SevenZipError("Failed to extract the archive", result);
  }
  if (callback->error() && !keepGoing()) throw *callback->error();
}

void SevenZipReader::testItems(const std::vector<std::uint32_t>& indices) {
  const std::uint32_t count = itemsCount();
  for (std::uint32_t index : indices)
    if (index >= count) throw SevenZipError("Cannot test item at the index " + std::to_string(index), E_INVALIDARG);
  ComPtr<SevenZipExtractCallback> callback(
      new SevenZipExtractCallback(archive_.get(), *this, SevenZipExtractCallback::Form::Memory, {}));
  const HRESULT result = run(indices, indices.empty(), true, callback.get());
  if (result != S_OK) {
    if (callback->error()) throw *callback->error();
    throw SevenZipError("Could not test the archive", result);
  }
  if (callback->error() && !keepGoing()) throw *callback->error();
}
