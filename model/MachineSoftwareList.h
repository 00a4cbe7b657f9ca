// A software item of a software list over its "software" element: keyed
// "list#name", with the publisher as manufacturer, the roms of its
// dataareas (continuation elements added to the rom they continue) and the
// disks of its diskareas. No operation fails or takes a lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/MachineStandard.h"

class MachineSoftwareList : public MachineStandard {
 public:
  // Reads the item's "part" elements; never fails.
  MachineSoftwareList(pugi::xml_node software, std::string listName);
  MachineSoftwareList(const MachineSoftwareList&) = default;

  std::string getKeyPrefix() const override;  // list name and "#"
  std::string getListName() const override;
  std::string getManufacturer() const override;  // text of "publisher"
  std::vector<std::shared_ptr<Rom>> getRoms() const override;

  // Whether a nameless "rom" element with this "loadflag" reads further
  // bytes of the file named before it ("continue", "ignore"); the others
  // ("reload", "fill", ...) add none.
  static bool continuesFile(std::string_view loadFlag);

 protected:
  std::shared_ptr<MachineStandard> makeCopy() const override;

 private:
  std::string listName_;
  // Each named "rom" element with the size of its whole file.
  std::vector<std::pair<pugi::xml_node, std::uint64_t>> romEntries_;
};
