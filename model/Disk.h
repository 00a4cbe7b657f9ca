// A wanted CHD image of a set, read from one "disk" element of the data file.
#pragma once

#include <memory>
#include <string>

class Disk {
 public:
  virtual ~Disk() = default;
  virtual std::string getName() const = 0;  // ".chd" appended unless present
  virtual std::string getSHA1() const = 0;  // as written, not lower-cased
  virtual std::string getMerge() const = 0;
  virtual std::string getStatus() const = 0;
  virtual bool isNoDump() const = 0;
  virtual bool isBadDump() const = 0;
  virtual bool isGoodDump() const = 0;
};
