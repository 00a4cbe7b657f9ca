// Work on every set of a run's view map, spread over the cores: each step
// of the work runs for every set, and the results are then recorded in the
// map's order, so that a run does and logs exactly what one thread reading
// the sets one after the other would have.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rebuilder/Rebuilder.h"

namespace set_steps {

// The first set (in the map's order) at which a step failed, and why. A
// step stops at its first failure, as one thread reading the sets in order
// would have. Several threads may note failures at once (under its lock).
class FirstFailure {
 public:
  void note(std::size_t set, const char* what);
  // How many sets come before the failure (all of them when none failed).
  std::size_t setsBefore(std::size_t count) const;
  bool failed() const;
  const std::string& what() const { return message_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::mutex mutex_;
  std::size_t first_ = kNone;
  std::string message_;
};

// One step of the work on every set, and where it notes its failure. run(i)
// works on the i-th set and must be safe to call for different sets at once.
struct SetStep {
  FirstFailure& failure;
  std::function<void(std::size_t)> run;
};

// Runs every step for every set below count on all cores, the steps of one
// set one after the other, so that a set is read while it is at hand, and
// returns when all are done. A set whose step throws a std::exception is
// noted in that step's failure, and the step leaves out the later sets of
// its range; other exceptions reach the caller.
void forEachSet(std::size_t count, const std::vector<SetStep>& steps);

// The entries of the view map in its iteration order.
std::vector<const ViewMap::value_type*> inMapOrder(const ViewMap& views);

}  // namespace set_steps
