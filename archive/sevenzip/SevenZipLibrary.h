// 7-Zip's shared library "7z.so", loaded once per process. Every 7z and rar
// operation works through the process-wide object `sevenZipLibrary`.
#pragma once

#include <memory>
#include <string>

#include "archive/sevenzip/SevenZipError.h"

class SevenZipLibrary {
 public:
  // Opens the library at path (a bare name goes through the dynamic linker's
  // search order). Throws SevenZipError when it cannot be loaded.
  explicit SevenZipLibrary(const std::string& path);
  ~SevenZipLibrary();
  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

  // The address of an exported function; nullptr when absent.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Loads "7z.so" by its bare name, then /usr/lib/p7zip/7z.so. Throws
// SevenZipError when neither loads.
std::unique_ptr<SevenZipLibrary> loadSevenZipLibrary();

// The process-wide library, set by the entry point before the command line
// is parsed and released at tear-down.
extern std::unique_ptr<SevenZipLibrary> sevenZipLibrary;
