// One wanted item (a rom or a disk) of one set, as the wanted-file maps hold
// it: the set's view and the item's position in that view's list, with the
// flag that tells a file's first match of the item from later ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class MachineView;

class MatchTarget {
 public:
  // The item's name, size and SHA-1 text (empty when the data file gives
  // none) are kept here, so that matching reads no item of the view.
  MatchTarget(std::shared_ptr<MachineView> setView, std::uint64_t index, std::string name = {},
              std::uint64_t itemSize = 0, std::string itemSha1 = {})
      : view(std::move(setView)),
        itemIndex(index),
        itemName(std::move(name)),
        size(itemSize),
        sha1(std::move(itemSha1)) {}
  // Copies and moves carry the flag's current value; they happen only while
  // the maps are built, on one thread.
  MatchTarget(const MatchTarget& other)
      : view(other.view),
        itemIndex(other.itemIndex),
        itemName(other.itemName),
        size(other.size),
        sha1(other.sha1),
        matched_(other.matched_.load()) {}
  MatchTarget(MatchTarget&& other) noexcept
      : view(std::move(other.view)),
        itemIndex(other.itemIndex),
        itemName(std::move(other.itemName)),
        size(other.size),
        sha1(std::move(other.sha1)),
        matched_(other.matched_.load()) {}
  MatchTarget& operator=(MatchTarget&& other) noexcept {
    view = std::move(other.view);
    itemIndex = other.itemIndex;
    itemName = std::move(other.itemName);
    size = other.size;
    sha1 = std::move(other.sha1);
    matched_.store(other.matched_.load());
    return *this;
  }
  MatchTarget& operator=(const MatchTarget& other) {
    view = other.view;
    itemIndex = other.itemIndex;
    itemName = other.itemName;
    size = other.size;
    sha1 = other.sha1;
    matched_.store(other.matched_.load());
    return *this;
  }

  // Sets the matched flag and returns its value from before, in one atomic
  // step: exactly one caller per target gets false. Thread-safe, no lock.
  bool markMatched() { return matched_.exchange(true, std::memory_order_acq_rel); }
  bool isMatched() const { return matched_.load(std::memory_order_acquire); }

  std::shared_ptr<MachineView> view;  // the set; keeps the view alive
  std::uint64_t itemIndex = 0;        // position in view->getRoms() or view->getDisks()
  std::string itemName;               // the item's name as the view presents it
  std::uint64_t size = 0;             // a rom's size; 0 for a disk
  std::string sha1;                   // the item's SHA-1 text as the data file gives it

 private:
  std::atomic<bool> matched_{false};
};
