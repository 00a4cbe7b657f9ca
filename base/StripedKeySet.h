// A set of text keys that many threads fill and ask at once: the keys are
// spread over stripes by their hash, each stripe with a lock of its own, so
// that threads seldom wait for each other. Every operation is thread-safe;
// none throws but for want of memory. Movable (a moved-from set may only be
// assigned to or destroyed), not copyable.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class StripedKeySet {
 public:
  void insert(std::string key) {
    Stripe& stripe = stripeOf(key);
    std::lock_guard lock(stripe.mutex);
    stripe.keys.insert(std::move(key));
  }

  bool contains(std::string_view key) const {
    const Stripe& stripe = stripeOf(key);
    std::lock_guard lock(stripe.mutex);
    return stripe.keys.find(key) != stripe.keys.end();
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  struct Stripe {
    mutable std::mutex mutex;
    std::unordered_set<std::string, Hash, std::equal_to<>> keys;
  };
  static constexpr std::size_t kStripes = 64;

  Stripe& stripeOf(std::string_view key) { return stripes_[Hash()(key) % kStripes]; }
  const Stripe& stripeOf(std::string_view key) const { return stripes_[Hash()(key) % kStripes]; }

  std::vector<Stripe> stripes_ = std::vector<Stripe>(kStripes);
};
