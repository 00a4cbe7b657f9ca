// A rom of a MAME list read from its "rom" element: every getter reads the
// document when called, so repairs made while loading are always seen.
// Only getCRCValue can fail (it throws, see Rom); no operation takes a
// lock, and reading from several threads at once is safe.
#pragma once

#include <pugixml.hpp>

#include "model/Rom.h"

class RomStandard : public Rom {
 public:
  explicit RomStandard(pugi::xml_node node) : node_(node) {}

  std::string getName() const override;
  std::string getSize() const override;
  std::string getCRC() const override;
  std::uint32_t getCRCValue() const override;
  std::uint64_t getSizeValue() const override;
  std::string getSHA1() const override;
  std::string getMerge() const override;
  std::string getStatus() const override;
  bool isNoDump() const override;
  bool isBadDump() const override;
  bool isGoodDump() const override;

  // The element this rom reads; the loader rewrites its "merge" value.
  pugi::xml_node getNode() const { return node_; }

 private:
  pugi::xml_node node_;
};
