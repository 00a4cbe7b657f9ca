#include "archive/sevenzip/SevenZipLibrary.h"

#include <dlfcn.h>

std::unique_ptr<SevenZipLibrary> sevenZipLibrary;

SevenZipLibrary::SevenZipLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw SevenZipError("Failed to load the 7-zip library");
  // A library without the archive factory is not 7-Zip's.
  if (symbol("CreateObject") == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw SevenZipError("Failed to get CreateObject function");
  }
}

SevenZipLibrary::~SevenZipLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SevenZipLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::unique_ptr<SevenZipLibrary> loadSevenZipLibrary() {
  try {
    return std::make_unique<SevenZipLibrary>("7z.so");
  } catch (const SevenZipError&) {
    return std::make_unique<SevenZipLibrary>("/usr/lib/p7zip/7z.so");
  }
}
