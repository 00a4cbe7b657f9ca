// The one error type of the 7-Zip client layer.
#pragma once

#include <stdexcept>
#include <string>

class SevenZipError : public std::runtime_error {
 public:
  explicit SevenZipError(const std::string& what) : std::runtime_error(what) {}
};
