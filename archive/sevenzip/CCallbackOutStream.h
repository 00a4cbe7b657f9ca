// The output stream a test run hands to 7-Zip for an item when a raw-data
// hook is set: every write goes to the hook as event 1 and nowhere else.
#pragma once

#include "archive/sevenzip/SevenZipCom.h"
#include "archive/sevenzip/SevenZipHandler.h"

class CCallbackOutStream final : public sevenzip::ComObject<CCallbackOutStream, sevenzip::ISequentialOutStream> {
 public:
  explicit CCallbackOutStream(RawDataCallback callback) : callback_(std::move(callback)) {}

  // Answers IUnknown only; any other id gets E_NOINTERFACE and a null pointer.
  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  // Hands the bytes to the hook (event 1); always takes every byte, S_OK.
  sevenzip::HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) override;

 private:
  friend class sevenzip::ComObject<CCallbackOutStream, sevenzip::ISequentialOutStream>;
  ~CCallbackOutStream() = default;
  RawDataCallback callback_;
};
