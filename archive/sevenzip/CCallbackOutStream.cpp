#include "archive/sevenzip/CCallbackOutStream.h"

using namespace sevenzip;

HRESULT CCallbackOutStream::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown) return answer(static_cast<ISequentialOutStream*>(this), out);
  return E_NOINTERFACE;
}

HRESULT CCallbackOutStream::Write(const void* data, std::uint32_t size, std::uint32_t* processed) {
  if (callback_) {
    try {
      callback_(rawDataEvent::Data, static_cast<const std::uint8_t*>(data), size);
    } catch (...) {
      return E_ABORT;
    }
  }
  if (processed != nullptr) *processed = size;
  return S_OK;
}
