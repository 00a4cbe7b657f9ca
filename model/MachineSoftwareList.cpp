#include "model/MachineSoftwareList.h"

#include "model/RomSoftwareList.h"

MachineSoftwareList::MachineSoftwareList(pugi::xml_node software, std::string listName)
    : listName_(std::move(listName)) {
  setNode(software);
  for (pugi::xml_node part : software.children("part")) {
    for (pugi::xml_node dataArea : part.children("dataarea")) {
      for (pugi::xml_node rom : dataArea.children("rom")) {
        const std::uint64_t size = rom.attribute("size").as_ullong();
        if (rom.attribute("name")) {
          romEntries_.emplace_back(rom, size);
        } else if (!romEntries_.empty() && continuesFile(rom.attribute("loadflag").as_string())) {
          // Saturate rather than wrap on absurd sizes.
          std::uint64_t& total = romEntries_.back().second;
          total = (total > UINT64_MAX - size) ? UINT64_MAX : total + size;
        }
      }
    }
    for (pugi::xml_node diskArea : part.children("diskarea")) {
      for (pugi::xml_node disk : diskArea.children("disk")) addDiskNode(disk);
    }
  }
}

bool MachineSoftwareList::continuesFile(std::string_view loadFlag) {
  return loadFlag == "continue" || loadFlag == "ignore";
}

std::string MachineSoftwareList::getKeyPrefix() const { return listName_ + "#"; }

std::string MachineSoftwareList::getListName() const { return listName_; }

std::string MachineSoftwareList::getManufacturer() const {
  return getNode().child("publisher").text().as_string();
}

std::vector<std::shared_ptr<Rom>> MachineSoftwareList::getRoms() const {
  std::vector<std::shared_ptr<Rom>> roms;
  roms.reserve(romEntries_.size());
  for (const auto& [rom, size] : romEntries_) roms.push_back(std::make_shared<RomSoftwareList>(rom, size));
  return roms;
}

std::shared_ptr<MachineStandard> MachineSoftwareList::makeCopy() const {
  return std::make_shared<MachineSoftwareList>(*this);
}
