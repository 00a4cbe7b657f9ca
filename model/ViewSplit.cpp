#include "model/ViewSplit.h"

std::vector<std::shared_ptr<Rom>> ViewSplit::getRoms() const {
  std::vector<std::shared_ptr<Rom>> roms;
  for (auto& rom : wrapped_->getRoms()) {
    if (isListed(*rom)) roms.push_back(std::move(rom));
  }
  return roms;
}

std::vector<std::shared_ptr<Sample>> ViewSplit::getSamples() const { return {}; }

std::vector<std::shared_ptr<Disk>> ViewSplit::getDisks() const {
  std::vector<std::shared_ptr<Disk>> disks;
  for (auto& disk : wrapped_->getDisks()) {
    if (isListed(*disk)) disks.push_back(std::move(disk));
  }
  return disks;
}
