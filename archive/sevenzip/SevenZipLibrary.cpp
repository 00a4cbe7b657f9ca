#include "archive/sevenzip/SevenZipLibrary.h"

#include <dlfcn.h>

#include <cstring>

#include "archive/sevenzip/SevenZipStrings.h"
#include "base/TextHelpers.h"

using namespace sevenzip;

std::unique_ptr<SevenZipLibrary> sevenZipLibrary;

namespace {

template <typename Function>
Function lookUp(const SevenZipLibrary& library, const char* name) {
  return reinterpret_cast<Function>(library.symbol(name));
}

}  // namespace

SevenZipLibrary::SevenZipLibrary(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw SevenZipError("Failed to load the 7-zip library");
  createObject_ = lookUp<CreateObjectFunc>(*this, "CreateObject");
  getNumberOfFormats_ = lookUp<GetNumberOfFormatsFunc>(*this, "GetNumberOfFormats");
  getHandlerProperty2_ = lookUp<GetHandlerProperty2Func>(*this, "GetHandlerProperty2");
  getIsArc_ = lookUp<GetIsArcFunc>(*this, "GetIsArc");
  getNumberOfMethods_ = lookUp<GetNumberOfMethodsFunc>(*this, "GetNumberOfMethods");
  getMethodProperty_ = lookUp<GetMethodPropertyFunc>(*this, "GetMethodProperty");
  sysAllocStringLen_ = lookUp<SysAllocStringLenFunc>(*this, "SysAllocStringLen");
  sysFreeString_ = lookUp<SysFreeStringFunc>(*this, "SysFreeString");
  variantClear_ = lookUp<VariantClearFunc>(*this, "VariantClear");
  // A library without the archive factory is not 7-Zip's.
  if (createObject_ == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw SevenZipError("Failed to get CreateObject function");
  }
  if (getNumberOfFormats_ == nullptr || getHandlerProperty2_ == nullptr || sysAllocStringLen_ == nullptr ||
      sysFreeString_ == nullptr || variantClear_ == nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
    throw SevenZipError("Failed to get the functions of the 7-zip library");
  }
  readFormats();
  readMethods();
}

SevenZipLibrary::~SevenZipLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SevenZipLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

void* SevenZipLibrary::createObject(const GUID& classId, const GUID& iid) const {
  void* object = nullptr;
  const HRESULT result = createObject_(&classId, &iid, &object);
  if (result != S_OK || object == nullptr) throw SevenZipError("Failed to get the archive object", result);
  return object;
}

const SevenZipFormat* SevenZipLibrary::findFormat(const std::string& name) const {
  for (const auto& format : formats_)
    if (format.name == name) return &format;
  return nullptr;
}

BSTR SevenZipLibrary::allocString(const wchar_t* text, std::uint32_t length) const {
  return sysAllocStringLen_(text, length);
}

void SevenZipLibrary::freeString(BSTR text) const {
  if (text != nullptr) sysFreeString_(text);
}

void SevenZipLibrary::clearVariant(PROPVARIANT& value) const { variantClear_(&value); }

namespace {

// Reads one property of a handler or codec into a raw PROPVARIANT the
// caller owns, cleared through the library's own function.
struct RawVariant {
  PROPVARIANT value{};
  VariantClearFunc clear;
  explicit RawVariant(VariantClearFunc c) : clear(c) {}
  ~RawVariant() { clear(&value); }
  std::string bytes() const {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    std::uint32_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(value.bstrVal) - sizeof length, sizeof length);
    return std::string(reinterpret_cast<const char*>(value.bstrVal), length);
  }
  std::string text() const {
    const std::string raw = bytes();
    return fromWide(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
  }
};

}  // namespace

void SevenZipLibrary::readFormats() {
  std::uint32_t count = 0;
  if (getNumberOfFormats_(&count) != S_OK) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    SevenZipFormat format;
    format.index = i;
    {
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::Name, &v.value) != S_OK) continue;
      format.name = v.text();
    }
    {
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::ClassId, &v.value) != S_OK) continue;
      const std::string raw = v.bytes();
      if (raw.size() != sizeof(GUID)) continue;
      std::memcpy(&format.classId, raw.data(), sizeof(GUID));
    }
    {
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::Extension, &v.value) == S_OK)
        for (auto& extension : splitString(v.text(), " ")) format.extensions.push_back(toLower(extension));
    }
    {
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::Signature, &v.value) == S_OK && !v.bytes().empty())
        format.signatures.push_back(v.bytes());
    }
    {
      // Several signatures: each one byte of length, then its bytes.
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::MultiSignature, &v.value) == S_OK) {
        const std::string raw = v.bytes();
        std::size_t pos = 0;
        while (pos < raw.size()) {
          const std::size_t length = static_cast<unsigned char>(raw[pos++]);
          if (length == 0 || pos + length > raw.size()) break;
          format.signatures.push_back(raw.substr(pos, length));
          pos += length;
        }
      }
    }
    {
      RawVariant v(variantClear_);
      if (getHandlerProperty2_(i, handlerProp::SignatureOffset, &v.value) == S_OK && v.value.vt == VT_UI4)
        format.signatureOffset = v.value.ulVal;
    }
    if (getIsArc_ != nullptr) {
      IsArcFunc isArc = nullptr;
      if (getIsArc_(i, &isArc) == S_OK) format.isArc = isArc;
    }
    formats_.push_back(std::move(format));
  }
}

void SevenZipLibrary::readMethods() {
  if (getNumberOfMethods_ == nullptr || getMethodProperty_ == nullptr) return;
  std::uint32_t count = 0;
  if (getNumberOfMethods_(&count) != S_OK) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    RawVariant v(variantClear_);
    if (getMethodProperty_(i, methodProp::Name, &v.value) != S_OK) continue;
    if (v.text().rfind("Rar", 0) == 0) hasRarDecoder_ = true;
  }
}

std::unique_ptr<SevenZipLibrary> loadSevenZipLibrary() {
  try {
    return std::make_unique<SevenZipLibrary>("7z.so");
  } catch (const SevenZipError&) {
    return std::make_unique<SevenZipLibrary>("/usr/lib/p7zip/7z.so");
  }
}

const SevenZipLibrary& requireSevenZipLibrary() {
  if (!sevenZipLibrary) throw SevenZipError("The 7-zip library is not loaded");
  return *sevenZipLibrary;
}
