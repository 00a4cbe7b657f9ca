// Declarations of the COM-style interfaces, identifiers and value types
// through which the program talks to 7-Zip's shared library "7z.so".
// Written for the library's Linux (p7zip) binary layout: IUnknown without a
// virtual destructor, 4-byte wchar_t holding UTF-16 units, the SysV calling
// convention, HRESULTs as signed 32-bit values.
#pragma once

#include <cstdint>
#include <cstring>

namespace sevenzip {

using HRESULT = std::int32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// An HRESULT carrying a POSIX error number (the Win32 facility form).
constexpr HRESULT hresultFromErrno(int error) {
  return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu)) : E_FAIL;
}

struct GUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// 7-Zip's interface ids: 23170F69-40C1-278A-0000-00GG00SS0000.
constexpr GUID sevenZipIid(std::uint8_t group, std::uint8_t sub) {
  return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00}};
}

constexpr GUID IID_IUnknown{0x00000000u, 0x0000u, 0x0000u, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IProgress = sevenZipIid(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = sevenZipIid(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = sevenZipIid(0x03, 0x02);
constexpr GUID IID_IInStream = sevenZipIid(0x03, 0x03);
constexpr GUID IID_IOutStream = sevenZipIid(0x03, 0x04);
constexpr GUID IID_IStreamGetSize = sevenZipIid(0x03, 0x06);
constexpr GUID IID_ISetProperties = sevenZipIid(0x06, 0x03);
constexpr GUID IID_IArchiveOpenCallback = sevenZipIid(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = sevenZipIid(0x06, 0x20);
constexpr GUID IID_IArchiveOpenVolumeCallback = sevenZipIid(0x06, 0x30);
constexpr GUID IID_IInArchiveGetStream = sevenZipIid(0x06, 0x40);
constexpr GUID IID_IInArchive = sevenZipIid(0x06, 0x60);
constexpr GUID IID_IArchiveUpdateCallback = sevenZipIid(0x06, 0x80);
constexpr GUID IID_IOutArchive = sevenZipIid(0x06, 0xA0);

// Item and archive property ids.
namespace prop {
constexpr PROPID Path = 3;
constexpr PROPID Name = 4;
constexpr PROPID IsDir = 6;
constexpr PROPID Size = 7;
constexpr PROPID PackSize = 8;
constexpr PROPID Attrib = 9;
constexpr PROPID MTime = 12;
constexpr PROPID Solid = 13;
constexpr PROPID CRC = 19;
constexpr PROPID IsAnti = 21;
constexpr PROPID Method = 22;
constexpr PROPID IsVolume = 35;
constexpr PROPID NumVolumes = 39;
constexpr PROPID ErrorFlags = 71;
constexpr PROPID VolumeIndex = 80;
}  // namespace prop

// Properties of a format handler (GetHandlerProperty2) and of a codec
// (GetMethodProperty).
namespace handlerProp {
constexpr PROPID Name = 0;
constexpr PROPID ClassId = 1;
constexpr PROPID Extension = 2;
constexpr PROPID Signature = 6;
constexpr PROPID MultiSignature = 7;
constexpr PROPID SignatureOffset = 8;
}  // namespace handlerProp
namespace methodProp {
constexpr PROPID Name = 1;
}  // namespace methodProp

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_FILETIME = 64;

constexpr std::int16_t VARIANT_TRUE = -1;
constexpr std::int16_t VARIANT_FALSE = 0;

struct FILETIME {
  std::uint32_t low;
  std::uint32_t high;
};

// 16 bytes: the type at offset 0, the value at offset 8.
struct PROPVARIANT {
  VARTYPE vt;
  std::uint16_t reserved1;
  std::uint16_t reserved2;
  std::uint16_t reserved3;
  union {
    std::uint8_t bVal;
    std::uint16_t uiVal;
    std::uint32_t ulVal;
    std::uint64_t uhVal;
    std::int16_t boolVal;
    BSTR bstrVal;
    FILETIME filetime;
  };
};
static_assert(sizeof(PROPVARIANT) == 16, "PROPVARIANT must match the library's layout");

// Extract ask modes and operation results.
namespace askMode {
constexpr std::int32_t Extract = 0;
constexpr std::int32_t Test = 1;
constexpr std::int32_t Skip = 2;
}  // namespace askMode
namespace opResult {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t UnsupportedMethod = 1;
constexpr std::int32_t DataError = 2;
constexpr std::int32_t CrcError = 3;
}  // namespace opResult

// The interfaces: only the slots the program uses are given names, but every
// slot up to the last one used is declared so the vtables line up.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) = 0;
};

struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) = 0;
};

struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) = 0;
};

struct IOutStream : ISequentialOutStream {
  virtual HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
};

struct IStreamGetSize : IUnknown {
  virtual HRESULT GetSize(std::uint64_t* size) = 0;
};

struct IProgress : IUnknown {
  virtual HRESULT SetTotal(std::uint64_t total) = 0;
  virtual HRESULT SetCompleted(const std::uint64_t* completed) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) = 0;
};

struct IArchiveOpenVolumeCallback : IUnknown {
  virtual HRESULT GetProperty(PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT GetStream(const wchar_t* name, IInStream** stream) = 0;
};

struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(std::uint32_t index, ISequentialOutStream** stream, std::int32_t askExtractMode) = 0;
  virtual HRESULT PrepareOperation(std::int32_t askExtractMode) = 0;
  virtual HRESULT SetOperationResult(std::int32_t result) = 0;
};

struct IInArchiveGetStream : IUnknown {
  virtual HRESULT GetStream(std::uint32_t index, ISequentialInStream** stream) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const std::uint64_t* maxCheckStartPosition, IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(std::uint32_t* count) = 0;
  virtual HRESULT GetProperty(std::uint32_t index, PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const std::uint32_t* indices, std::uint32_t count, std::int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  virtual HRESULT GetArchiveProperty(PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT GetNumberOfProperties(std::uint32_t* count) = 0;
  virtual HRESULT GetPropertyInfo(std::uint32_t index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
  virtual HRESULT GetNumberOfArchiveProperties(std::uint32_t* count) = 0;
  virtual HRESULT GetArchivePropertyInfo(std::uint32_t index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
};

struct IArchiveUpdateCallback : IProgress {
  virtual HRESULT GetUpdateItemInfo(std::uint32_t index, std::int32_t* newData, std::int32_t* newProps,
                                    std::uint32_t* indexInArchive) = 0;
  virtual HRESULT GetProperty(std::uint32_t index, PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT GetStream(std::uint32_t index, ISequentialInStream** stream) = 0;
  virtual HRESULT SetOperationResult(std::int32_t result) = 0;
};

struct IOutArchive : IUnknown {
  virtual HRESULT UpdateItems(ISequentialOutStream* stream, std::uint32_t count, IArchiveUpdateCallback* callback) = 0;
  virtual HRESULT GetFileTimeType(std::uint32_t* type) = 0;
};

struct ISetProperties : IUnknown {
  virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values, std::uint32_t count) = 0;
};

// The library's exported functions.
using CreateObjectFunc = HRESULT (*)(const GUID* classId, const GUID* iid, void** out);
using GetNumberOfFormatsFunc = HRESULT (*)(std::uint32_t* count);
using GetHandlerProperty2Func = HRESULT (*)(std::uint32_t format, PROPID id, PROPVARIANT* value);
using GetNumberOfMethodsFunc = HRESULT (*)(std::uint32_t* count);
using GetMethodPropertyFunc = HRESULT (*)(std::uint32_t method, PROPID id, PROPVARIANT* value);
using IsArcFunc = std::uint32_t (*)(const std::uint8_t* data, std::size_t size);
using GetIsArcFunc = HRESULT (*)(std::uint32_t format, IsArcFunc* function);
using SysAllocStringLenFunc = BSTR (*)(const wchar_t* text, std::uint32_t length);
using SysFreeStringFunc = void (*)(BSTR text);
using VariantClearFunc = HRESULT (*)(PROPVARIANT* value);

}  // namespace sevenzip
