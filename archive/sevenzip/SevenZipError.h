// The one error type of the 7-Zip client layer: a message text (the texts
// the archive operations expect, such as "Data Error" or "CRC Failed") and
// the HRESULT that goes with it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class SevenZipError : public std::runtime_error {
 public:
  // The default code is E_FAIL.
  explicit SevenZipError(const std::string& what, std::int32_t code = static_cast<std::int32_t>(0x80004005u))
      : std::runtime_error(what), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};
