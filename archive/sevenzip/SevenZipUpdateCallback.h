// The object the 7-Zip layer hands to IOutArchive::UpdateItems: it says, for
// every item of the new archive, whether it is an item of the old archive
// kept as it is, an old item under a new name, or a file from disk, and it
// opens those files when the library asks for their data. The library may
// call it from one of its own threads (one call at a time); the stored error
// is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/sevenzip/SevenZipCom.h"
#include "archive/sevenzip/SevenZipError.h"

// One item of the archive being written.
struct SevenZipUpdateItem {
  static constexpr std::uint32_t noOldIndex = 0xFFFFFFFFu;
  std::uint32_t oldIndex = noOldIndex;  // the item of the old archive it keeps, if any
  bool newData = false;                 // data from `file`
  bool newProperties = false;           // the properties below replace the old ones
  std::filesystem::path file;           // for new data
  std::string name;                     // the path inside the archive
  bool isFolder = false;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> attributes;
  std::optional<std::uint64_t> modified;  // FILETIME ticks
};

class SevenZipUpdateCallback final
    : public sevenzip::ComObject<SevenZipUpdateCallback, sevenzip::IArchiveUpdateCallback> {
 public:
  explicit SevenZipUpdateCallback(std::vector<SevenZipUpdateItem> items) : items_(std::move(items)) {}

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  sevenzip::HRESULT SetTotal(std::uint64_t total) override;
  sevenzip::HRESULT SetCompleted(const std::uint64_t* completed) override;
  sevenzip::HRESULT GetUpdateItemInfo(std::uint32_t index, std::int32_t* newData, std::int32_t* newProperties,
                                      std::uint32_t* oldIndex) override;
  sevenzip::HRESULT GetProperty(std::uint32_t index, sevenzip::PROPID id, sevenzip::PROPVARIANT* value) override;
  sevenzip::HRESULT GetStream(std::uint32_t index, sevenzip::ISequentialInStream** stream) override;
  sevenzip::HRESULT SetOperationResult(std::int32_t result) override;

  std::uint32_t count() const { return static_cast<std::uint32_t>(items_.size()); }
  // The first error of the run, if any.
  std::optional<SevenZipError> error() const;

 private:
  friend class sevenzip::ComObject<SevenZipUpdateCallback, sevenzip::IArchiveUpdateCallback>;
  ~SevenZipUpdateCallback() = default;
  void storeError(const SevenZipError& error);

  std::vector<SevenZipUpdateItem> items_;
  mutable std::mutex errorMutex_;
  std::optional<SevenZipError> error_;
};

// The FILETIME ticks (100 ns since 1601) of a file's modification time;
// nothing when it cannot be read.
std::optional<std::uint64_t> fileTimeOf(const std::filesystem::path& file);
