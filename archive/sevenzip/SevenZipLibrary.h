// 7-Zip's shared library "7z.so", loaded once per process, with its exported
// functions and the table of archive formats it offers. Every 7z and rar
// operation works through the process-wide object `sevenZipLibrary`, which
// is read-only after it is made and so may be used from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipInterfaces.h"

// One archive format handler of the library.
struct SevenZipFormat {
  std::uint32_t index = 0;             // the handler's number in the library
  std::string name;                    // "7z", "Rar", "Rar5", "zip", "Split", ...
  sevenzip::GUID classId{};            // for CreateObject
  std::vector<std::string> extensions; // lower-case, without the dot
  std::vector<std::string> signatures; // raw bytes each
  std::uint32_t signatureOffset = 0;
  sevenzip::IsArcFunc isArc = nullptr; // the handler's own quick test, when it has one
};

class SevenZipLibrary {
 public:
  // Opens the library at path (a bare name goes through the dynamic linker's
  // search order) and reads its format table. Throws SevenZipError when it
  // cannot be loaded or lacks the functions the program needs.
  explicit SevenZipLibrary(const std::string& path);
  ~SevenZipLibrary();
  SevenZipLibrary(const SevenZipLibrary&) = delete;
  SevenZipLibrary& operator=(const SevenZipLibrary&) = delete;

  // The address of an exported function; nullptr when absent.
  void* symbol(const char* name) const;

  // Makes an object of a format class with the wanted interface. Throws
  // SevenZipError when the library refuses.
  void* createObject(const sevenzip::GUID& classId, const sevenzip::GUID& iid) const;

  const std::vector<SevenZipFormat>& formats() const { return formats_; }
  // The format of that name; nullptr when the library has none.
  const SevenZipFormat* findFormat(const std::string& name) const;
  // True when the library can decompress rar data (Debian's build cannot).
  bool hasRarDecoder() const { return hasRarDecoder_; }

  // BSTR and PROPVARIANT memory is the library's: allocate and free through it.
  sevenzip::BSTR allocString(const wchar_t* text, std::uint32_t length) const;
  void freeString(sevenzip::BSTR text) const;
  void clearVariant(sevenzip::PROPVARIANT& value) const;

 private:
  void readFormats();
  void readMethods();

  void* handle_ = nullptr;
  sevenzip::CreateObjectFunc createObject_ = nullptr;
  sevenzip::GetNumberOfFormatsFunc getNumberOfFormats_ = nullptr;
  sevenzip::GetHandlerProperty2Func getHandlerProperty2_ = nullptr;
  sevenzip::GetIsArcFunc getIsArc_ = nullptr;
  sevenzip::GetNumberOfMethodsFunc getNumberOfMethods_ = nullptr;
  sevenzip::GetMethodPropertyFunc getMethodProperty_ = nullptr;
  sevenzip::SysAllocStringLenFunc sysAllocStringLen_ = nullptr;
  sevenzip::SysFreeStringFunc sysFreeString_ = nullptr;
  sevenzip::VariantClearFunc variantClear_ = nullptr;
  std::vector<SevenZipFormat> formats_;
  bool hasRarDecoder_ = false;
};

// Loads "7z.so" by its bare name, then /usr/lib/p7zip/7z.so. Throws
// SevenZipError when neither loads.
std::unique_ptr<SevenZipLibrary> loadSevenZipLibrary();

// The process-wide library, set by the entry point before the command line
// is parsed and released at tear-down.
extern std::unique_ptr<SevenZipLibrary> sevenZipLibrary;

// The process-wide library; throws SevenZipError when it was not loaded.
const SevenZipLibrary& requireSevenZipLibrary();
