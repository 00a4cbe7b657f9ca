#include "archive/sevenzip/LimitedOutStream.h"

#include "archive/sevenzip/SevenZipError.h"

using namespace sevenzip;

LimitedOutStream::LimitedOutStream(ComPtr<ISequentialOutStream> inner, std::uint64_t limit,
                                   std::function<void()> onExceeded)
    : inner_(std::move(inner)), limit_(limit), onExceeded_(std::move(onExceeded)) {}

HRESULT LimitedOutStream::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_ISequentialOutStream) return answer(static_cast<ISequentialOutStream*>(this), out);
  return E_NOINTERFACE;
}

HRESULT LimitedOutStream::pass(const std::uint8_t* data, std::uint32_t size) {
  while (inner_ && size != 0) {
    std::uint32_t done = 0;
    const HRESULT result = inner_->Write(data, size, &done);
    if (result != S_OK) return result;
    if (done == 0) return E_FAIL;
    data += done;
    size -= done;
  }
  return S_OK;
}

HRESULT LimitedOutStream::Write(const void* data, std::uint32_t size, std::uint32_t* processed) {
  if (processed != nullptr) *processed = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint64_t room = limit_ - written_;
  if (size > room) {
    const auto allowed = static_cast<std::uint32_t>(room);
    const HRESULT result = pass(bytes, allowed);
    written_ += allowed;
    if (processed != nullptr) *processed = allowed;
    if (result != S_OK) return result;
    if (!exceeded_) {
      exceeded_ = true;
      if (onExceeded_) onExceeded_();
    }
    return kOversizedItem;
  }
  const HRESULT result = pass(bytes, size);
  if (result != S_OK) return result;
  written_ += size;
  if (processed != nullptr) *processed = size;
  return S_OK;
}
