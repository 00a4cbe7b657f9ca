// One wanted item (a rom or a disk) of one set, as the wanted-file maps hold
// it: the set's view and the item's position in that view's list, with the
// flag that tells a file's first match of the item from later ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class MachineView;

class MatchTarget {
 public:
  MatchTarget(std::shared_ptr<MachineView> view, std::uint64_t itemIndex)
      : view(std::move(view)), itemIndex(itemIndex) {}
  // Copies carry the flag's current value; copying happens only while the
  // maps are built, on one thread.
  MatchTarget(const MatchTarget& other)
      : view(other.view), itemIndex(other.itemIndex), matched(other.matched.load()) {}
  MatchTarget& operator=(const MatchTarget& other) {
    view = other.view;
    itemIndex = other.itemIndex;
    matched.store(other.matched.load());
    return *this;
  }

  // Sets the matched flag and returns its value from before, in one atomic
  // step: exactly one caller per target gets false. Thread-safe, no lock.
  bool markMatched() { return matched.exchange(true, std::memory_order_acq_rel); }
  bool isMatched() const { return matched.load(std::memory_order_acquire); }

  std::shared_ptr<MachineView> view;  // the set; keeps the view alive
  std::uint64_t itemIndex = 0;        // position in view->getRoms() or view->getDisks()

 private:
  std::atomic<bool> matched{false};
};
