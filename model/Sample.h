// A wanted sample of a set, read from one "sample" element of the data file.
#pragma once

#include <string>

class Sample {
 public:
  virtual ~Sample() = default;
  virtual std::string getName() const = 0;  // ".wav" appended unless present
};
