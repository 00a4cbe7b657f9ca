#include "rebuilder/SetSteps.h"

#include <algorithm>
#include <exception>

#include "base/ParallelRanges.h"

namespace set_steps {

namespace {

// How many sets one task reads.
constexpr std::size_t kSetsPerRange = 256;

}  // namespace

void FirstFailure::note(std::size_t set, const char* what) {
  std::lock_guard lock(mutex_);
  if (set >= first_) return;
  first_ = set;
  message_ = what;
}

std::size_t FirstFailure::setsBefore(std::size_t count) const { return std::min(first_, count); }

bool FirstFailure::failed() const { return first_ != kNone; }

void forEachSet(std::size_t count, const std::vector<SetStep>& steps) {
  forEachRange(count, kSetsPerRange, [&](std::size_t begin, std::size_t end) {
    std::vector<bool> stopped(steps.size(), false);
    for (std::size_t i = begin; i < end; ++i) {
      for (std::size_t s = 0; s < steps.size(); ++s) {
        if (stopped[s]) continue;
        try {
          steps[s].run(i);
        } catch (const std::exception& e) {
          steps[s].failure.note(i, e.what());
          stopped[s] = true;
        }
      }
    }
  });
}

std::vector<const ViewMap::value_type*> inMapOrder(const ViewMap& views) {
  std::vector<const ViewMap::value_type*> order;
  order.reserve(views.size());
  for (const auto& entry : views) order.push_back(&entry);
  return order;
}

}  // namespace set_steps
