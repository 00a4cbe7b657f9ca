// An output stream that passes at most `limit` bytes on to another one (or
// to nothing) and fails the write that would go beyond, with kOversizedItem:
// an item that gives more bytes than its listed size is damaged, and nothing
// beyond that size reaches a file or a hook. Used on the thread that writes.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/sevenzip/SevenZipCom.h"

class LimitedOutStream final : public sevenzip::ComObject<LimitedOutStream, sevenzip::ISequentialOutStream> {
 public:
  // `inner` may be empty (the bytes are then only counted); `onExceeded` is
  // called once, at the write that goes beyond the limit.
  LimitedOutStream(sevenzip::ComPtr<sevenzip::ISequentialOutStream> inner, std::uint64_t limit,
                   std::function<void()> onExceeded);

  // Answers IUnknown and ISequentialOutStream.
  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  // Passes the bytes on while the limit allows; beyond it passes on the part
  // up to the limit and returns kOversizedItem. A failure of the inner
  // stream is returned as it is.
  sevenzip::HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) override;

  bool exceeded() const { return exceeded_; }
  std::uint64_t written() const { return written_; }

 private:
  friend class sevenzip::ComObject<LimitedOutStream, sevenzip::ISequentialOutStream>;
  ~LimitedOutStream() = default;
  // Passes `size` bytes on, all of them.
  sevenzip::HRESULT pass(const std::uint8_t* data, std::uint32_t size);

  sevenzip::ComPtr<sevenzip::ISequentialOutStream> inner_;
  std::uint64_t limit_;
  std::function<void()> onExceeded_;
  std::uint64_t written_ = 0;
  bool exceeded_ = false;
};
