// A CHD image of a set read from its "disk" element; the name always ends
// in ".chd" and the SHA-1 is given exactly as the data file writes it.
// No operation fails or takes a lock.
#pragma once

#include <pugixml.hpp>

#include "model/Disk.h"

class DiskStandard : public Disk {
 public:
  explicit DiskStandard(pugi::xml_node node) : node_(node) {}

  std::string getName() const override;
  std::string getSHA1() const override;
  std::string getMerge() const override;
  std::string getStatus() const override;
  bool isNoDump() const override;
  bool isBadDump() const override;
  bool isGoodDump() const override;

  // The element this disk reads; the loader rewrites its "merge" value.
  pugi::xml_node getNode() const { return node_; }

 private:
  pugi::xml_node node_;
};
