// A wanted rom file of a set, read from one "rom" element of the data file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Rom {
 public:
  virtual ~Rom() = default;
  virtual std::string getName() const = 0;
  virtual std::string getSize() const = 0;         // the "size" text as written
  virtual std::string getCRC() const = 0;          // lower-cased, not zero-filled
  // The "crc" text as a hexadecimal number. Throws std::invalid_argument or
  // std::out_of_range as std::stoul does.
  virtual std::uint32_t getCRCValue() const = 0;
  virtual std::uint64_t getSizeValue() const = 0;  // 0 when missing
  virtual std::string getSHA1() const = 0;         // lower-cased
  virtual std::string getMerge() const = 0;
  virtual std::string getStatus() const = 0;
  virtual bool isNoDump() const = 0;
  virtual bool isBadDump() const = 0;
  virtual bool isGoodDump() const = 0;
};
