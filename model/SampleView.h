// A sample as a view presents it: SampleView forwards to the sample it
// wraps; ViewNamedSample shows that sample under another name. No
// operation fails or takes a lock.
#pragma once

#include <memory>
#include <string>

#include "model/Sample.h"

class SampleView : public Sample {
 public:
  explicit SampleView(std::shared_ptr<Sample> sample) : wrapped_(std::move(sample)) {}

  std::string getName() const override { return wrapped_->getName(); }

 protected:
  std::shared_ptr<Sample> wrapped_;
};

class ViewNamedSample : public SampleView {
 public:
  ViewNamedSample(std::shared_ptr<Sample> sample, std::string name)
      : SampleView(std::move(sample)), name_(std::move(name)) {}

  std::string getName() const override { return name_; }

 private:
  std::string name_;
};
