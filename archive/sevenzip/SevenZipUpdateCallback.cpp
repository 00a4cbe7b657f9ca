#include "archive/sevenzip/SevenZipUpdateCallback.h"

#include <sys/stat.h>

#include <cerrno>

#include "archive/sevenzip/SevenZipStreams.h"
#include "archive/sevenzip/SevenZipStrings.h"

using namespace sevenzip;

std::optional<std::uint64_t> fileTimeOf(const std::filesystem::path& file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return std::nullopt;
  constexpr std::int64_t secondsFrom1601To1970 = 11644473600LL;
  const std::int64_t seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) + secondsFrom1601To1970;
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds) * 10000000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 100);
}

HRESULT SevenZipUpdateCallback::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveUpdateCallback)
    return answer(static_cast<IArchiveUpdateCallback*>(this), out);
  return E_NOINTERFACE;
}

HRESULT SevenZipUpdateCallback::SetTotal(std::uint64_t) { return S_OK; }

HRESULT SevenZipUpdateCallback::SetCompleted(const std::uint64_t*) { return S_OK; }

void SevenZipUpdateCallback::storeError(const SevenZipError& error) {
  std::lock_guard lock(errorMutex_);
  if (!error_) error_ = error;
}

std::optional<SevenZipError> SevenZipUpdateCallback::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

HRESULT SevenZipUpdateCallback::GetUpdateItemInfo(std::uint32_t index, std::int32_t* newData,
                                                  std::int32_t* newProperties, std::uint32_t* oldIndex) {
  if (index >= items_.size()) return E_INVALIDARG;
  const SevenZipUpdateItem& item = items_[index];
  if (newData != nullptr) *newData = item.newData ? 1 : 0;
  if (newProperties != nullptr) *newProperties = item.newProperties ? 1 : 0;
  if (oldIndex != nullptr) *oldIndex = item.oldIndex;
  return S_OK;
}

HRESULT SevenZipUpdateCallback::GetProperty(std::uint32_t index, PROPID id, PROPVARIANT* value) {
  if (index >= items_.size() || value == nullptr) return E_INVALIDARG;
  const SevenZipUpdateItem& item = items_[index];
  try {
    switch (id) {
      case prop::Path: setVariant(value, item.name); break;
      case prop::IsDir: setVariant(value, item.isFolder); break;
      case prop::IsAnti: setVariant(value, false); break;
      case prop::Size:
        if (!item.isFolder) setVariantUInt64(value, item.size);
        break;
      case prop::Attrib:
        if (item.attributes) setVariantUInt32(value, *item.attributes);
        break;
      case prop::MTime:
        if (item.modified) setVariantFileTime(value, *item.modified);
        break;
      default: break;
    }
    return S_OK;
  } catch (const SevenZipError& error) {
    storeError(error);
    return error.code();
  }
}

HRESULT SevenZipUpdateCallback::GetStream(std::uint32_t index, ISequentialInStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  if (index >= items_.size()) return E_INVALIDARG;
  const SevenZipUpdateItem& item = items_[index];
  if (item.isFolder) return S_OK;
  ComPtr<InFileStream> opened = InFileStream::open(item.file);
  if (!opened) {
    const HRESULT code = hresultFromErrno(errno);
    storeError(SevenZipError("Failed to open the input file: " + item.file.string(), code));
    return code;
  }
  std::uint64_t size = 0;
  if (opened->GetSize(&size) != S_OK || size != item.size) {
    // The file changed since it was listed: its data would not match its size.
    storeError(SevenZipError("The input file changed while it was added: " + item.file.string(), E_FAIL));
    return E_FAIL;
  }
  *stream = ComPtr<ISequentialInStream>(opened.get()).detach();
  return S_OK;
}

HRESULT SevenZipUpdateCallback::SetOperationResult(std::int32_t result) {
  if (result != 0) storeError(SevenZipError("Failed to add an item", E_FAIL));
  return S_OK;
}
