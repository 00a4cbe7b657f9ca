// A rom of a software item: the "rom" element's texts, with the wanted size
// of the whole file (the named element and the nameless elements after it
// that read further bytes of the same file). No operation fails but
// getCRCValue (see Rom); none takes a lock.
#pragma once

#include <cstdint>

#include "model/RomStandard.h"

class RomSoftwareList : public RomStandard {
 public:
  RomSoftwareList(pugi::xml_node node, std::uint64_t size) : RomStandard(node), size_(size) {}

  std::string getSize() const override;  // decimal, no leading zeros
  std::uint64_t getSizeValue() const override;

 private:
  std::uint64_t size_;
};
