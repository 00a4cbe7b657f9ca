#include "archive/sevenzip/SevenZipExtractCallback.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include "archive/sevenzip/SevenZipStrings.h"

using namespace sevenzip;
namespace fs = std::filesystem;

namespace {

// True when joining the item path to a folder could land outside it.
bool leavesFolder(const fs::path& itemPath) {
  if (itemPath.has_root_path()) return true;
  for (const auto& part : itemPath)
    if (part == "..") return true;
  return false;
}

}  // namespace

const char* operationResultText(std::int32_t result) {
  switch (result) {
    case opResult::UnsupportedMethod: return "Unsupported Method";
    case opResult::DataError: return "Data Error";
    case opResult::CrcError: return "CRC Failed";
    default: return "Unknown Error";
  }
}

SevenZipExtractCallback::SevenZipExtractCallback(IInArchive* archive, const SevenZipHandler& handler, Form form,
                                                 fs::path outputFolder)
    : archive_(archive), handler_(handler), form_(form), outputFolder_(std::move(outputFolder)) {}

HRESULT SevenZipExtractCallback::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveExtractCallback)
    return answer(static_cast<IArchiveExtractCallback*>(this), out);
  return E_NOINTERFACE;
}

HRESULT SevenZipExtractCallback::SetTotal(std::uint64_t) { return S_OK; }

HRESULT SevenZipExtractCallback::SetCompleted(const std::uint64_t*) { return S_OK; }

void SevenZipExtractCallback::storeError(const SevenZipError& error) {
  if (!error_) error_ = error;
}

void SevenZipExtractCallback::releaseStream() {
  fileStream_.reset();
  staged_.reset();  // removes a temporary file that was not put in place
  limit_.reset();
}

ComPtr<ISequentialOutStream> SevenZipExtractCallback::limited(std::uint32_t index, ComPtr<ISequentialOutStream> inner) {
  PropVariant size;
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  if (archive_->GetProperty(index, prop::Size, size.out()) == S_OK)
    if (auto listed = size.unsignedValue()) limit = *listed;
  limit_ = ComPtr<LimitedOutStream>(new LimitedOutStream(std::move(inner), limit, [this] {
    storeError(SevenZipError("Data Error", kOversizedItem));
  }));
  return ComPtr<ISequentialOutStream>(limit_.get());
}

HRESULT SevenZipExtractCallback::GetStream(std::uint32_t index, ISequentialOutStream** stream, std::int32_t askMode) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  releaseStream();
  index_ = index;
  try {
    if (!handler_.hasRawData()) {
      if (askMode != askMode::Extract || form_ == Form::Memory) return S_OK;
      ComPtr<ISequentialOutStream> output = openOutput(index);
      if (output) *stream = limited(index, std::move(output)).detach();
      return S_OK;
    }
    rawDataStream_.reset();
    if (askMode != askMode::Test) return S_OK;
    RawDataCallback callback = handler_.rawDataCallback();
    if (const ItemDataCallback itemData = handler_.itemDataCallback()) {
      callback = [itemData, index](int event, const std::uint8_t* data, std::uint32_t size) {
        itemData(index, event, data, size, opResult::Ok);
      };
    }
    callback(rawDataEvent::Start, nullptr, 0);
    rawDataStream_ = ComPtr<CCallbackOutStream>(new CCallbackOutStream(callback));
    *stream = limited(index, ComPtr<ISequentialOutStream>(rawDataStream_.get())).detach();
    return S_OK;
  } catch (const SevenZipError& error) {
    storeError(error);
    return error.code() == S_OK ? E_FAIL : error.code();
  } catch (...) {
    storeError(SevenZipError("Failed to get the stream", E_ABORT));
    return E_ABORT;
  }
}

ComPtr<ISequentialOutStream> SevenZipExtractCallback::openOutput(std::uint32_t index) {
  PropVariant pathValue;
  archive_->GetProperty(index, prop::Path, pathValue.out());
  fs::path itemPath = pathValue.text().value_or(std::string());
  if (itemPath.empty()) {
    archive_->GetProperty(index, prop::Name, pathValue.out());
    itemPath = pathValue.text().value_or(std::string());
  }
  PropVariant dirValue;
  archive_->GetProperty(index, prop::IsDir, dirValue.out());
  const bool isFolder = dirValue.boolean().value_or(false);

  const fs::path defaultPath = outputFolder_ / itemPath;
  fs::path outputPath = defaultPath;
  if (const RenameCallback rename = handler_.renameCallback()) outputPath = rename(index, defaultPath);
  // The archive's own names never choose where we write.
  if (outputPath == defaultPath && leavesFolder(itemPath))
    throw SevenZipError("Refused an item path outside the output folder: " + itemPath.string(), E_ABORT);

  std::error_code ignored;
  if (isFolder) {
    if (!outputPath.empty()) fs::create_directories(outputPath, ignored);
    return {};
  }
  if (outputPath.empty()) throw SevenZipError("Failed to open the output file", E_FAIL);
  if (outputPath.has_parent_path()) fs::create_directories(outputPath.parent_path(), ignored);
  // A file or link there is replaced by the rename at the end (a link is
  // never written through); an empty folder there goes now.
  std::error_code status;
  if (fs::is_directory(fs::symlink_status(outputPath, status))) {
    std::error_code removeError;
    if (!fs::remove(outputPath, removeError) || removeError) throw SevenZipError("Cannot delete output file", E_ABORT);
  }
  staged_ = std::make_unique<StagedFile>(outputPath);
  fileStream_ = OutFileStream::create(staged_->path());
  if (!fileStream_) {
    const HRESULT code = hresultFromErrno(errno);
    staged_.reset();
    throw SevenZipError("Failed to open the output file", code);
  }
  return ComPtr<ISequentialOutStream>(fileStream_.get());
}

bool SevenZipExtractCallback::finishOutput() {
  if (!fileStream_->close()) {
    storeError(SevenZipError("Failed to write the output file", hresultFromErrno(errno)));
    return false;
  }
  try {
    staged_->commit(true);
  } catch (const fs::filesystem_error& error) {
    storeError(SevenZipError("Failed to write the output file", hresultFromErrno(error.code().value())));
    return false;
  }
  return true;
}

HRESULT SevenZipExtractCallback::PrepareOperation(std::int32_t) { return S_OK; }

HRESULT SevenZipExtractCallback::SetOperationResult(std::int32_t result) {
  // An item cut off at its limit is damaged whatever the library says.
  if (limit_ && limit_->exceeded()) result = opResult::DataError;
  if (result != opResult::Ok) storeError(SevenZipError(operationResultText(result), E_FAIL));
  try {
    if (const ItemDataCallback itemData = handler_.itemDataCallback())
      itemData(index_, rawDataEvent::End, nullptr, 0, result);
    else if (const RawDataCallback rawData = handler_.rawDataCallback())
      rawData(rawDataEvent::End, nullptr, 0);
  } catch (...) {
    storeError(SevenZipError("Failed to get the stream", E_ABORT));
    releaseStream();
    return E_ABORT;
  }
  rawDataStream_.reset();
  // A file that failed its check holds damaged data: it never takes its place.
  const bool unwritten = result == opResult::Ok && fileStream_ && !finishOutput();
  releaseStream();
  if (unwritten || (result != opResult::Ok && !handler_.keepGoing())) return E_FAIL;
  return S_OK;
}
