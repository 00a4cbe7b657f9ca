// The one error type of the 7-Zip client layer: a message text (the texts
// the archive operations expect, such as "Data Error" or "CRC Failed") and
// the HRESULT that goes with it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The code of the "Data Error" raised when an item gives more bytes than its
// listed size (the system's "the data is invalid"), so that callers can tell
// it from the library's own data errors.
inline constexpr std::int32_t kOversizedItem = static_cast<std::int32_t>(0x8007000Du);

class SevenZipError : public std::runtime_error {
 public:
  // The default code is E_FAIL.
  explicit SevenZipError(const std::string& what, std::int32_t code = static_cast<std::int32_t>(0x80004005u))
      : std::runtime_error(what), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};
