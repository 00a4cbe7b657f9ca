// The hooks an archive handler of the 7-Zip layer carries into every
// extraction or test it runs: a new output path per extracted item
// (`RenameCallback`) and the raw bytes of every tested item
// (`RawDataCallback`: event 0 start, 1 data, 2 end). A handler is made, used
// and dropped by one operation on one thread; nothing here locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

using RenameCallback = std::function<std::filesystem::path(std::uint32_t index, const std::filesystem::path& defaultPath)>;
using RawDataCallback = std::function<void(int event, const std::uint8_t* data, std::uint32_t size)>;
// The raw-data hook with the item it concerns and, at event 2, the item's
// operation result (0 success). Used for test runs over many items.
using ItemDataCallback =
    std::function<void(std::uint32_t index, int event, const std::uint8_t* data, std::uint32_t size, std::int32_t result)>;

namespace rawDataEvent {
constexpr int Start = 0;
constexpr int Data = 1;
constexpr int End = 2;
}  // namespace rawDataEvent

class SevenZipHandler {
 public:
  void setRenameCallback(const RenameCallback& callback) { rename_ = callback; }
  RenameCallback renameCallback() const { return rename_; }
  void setRawDataCallback(const RawDataCallback& callback) { rawData_ = callback; }
  RawDataCallback rawDataCallback() const { return rawData_; }
  // Takes the place of the raw-data hook when set.
  void setItemDataCallback(const ItemDataCallback& callback) { itemData_ = callback; }
  ItemDataCallback itemDataCallback() const { return itemData_; }
  bool hasRawData() const { return rawData_ || itemData_; }

  // With keep-going set, a failed item is reported to the hooks and the run
  // goes on with the next item instead of ending with the item's error.
  void setKeepGoing(bool keepGoing) { keepGoing_ = keepGoing; }
  bool keepGoing() const { return keepGoing_; }

 private:
  RenameCallback rename_;
  RawDataCallback rawData_;
  ItemDataCallback itemData_;
  bool keepGoing_ = false;
};
