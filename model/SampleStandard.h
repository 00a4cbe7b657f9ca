// A sample of a set read from its "sample" element; the name always ends
// in ".wav". No operation fails or takes a lock.
#pragma once

#include <pugixml.hpp>

#include "model/Sample.h"

class SampleStandard : public Sample {
 public:
  explicit SampleStandard(pugi::xml_node node) : node_(node) {}

  std::string getName() const override;

  // The element this sample reads; the loader hands it to a sample parent
  // that has no samples of its own.
  pugi::xml_node getNode() const { return node_; }

 private:
  pugi::xml_node node_;
};
