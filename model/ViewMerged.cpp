#include "model/ViewMerged.h"

#include "model/DiskView.h"
#include "model/RomView.h"

std::vector<std::shared_ptr<Rom>> ViewMerged::ownRoms() const {
  std::vector<std::shared_ptr<Rom>> roms;
  for (auto& rom : wrapped_->getRoms()) {
    if (isListed(*rom)) roms.push_back(std::move(rom));
  }
  return roms;
}

std::vector<std::shared_ptr<Disk>> ViewMerged::ownDisks() const {
  std::vector<std::shared_ptr<Disk>> disks;
  for (auto& disk : wrapped_->getDisks()) {
    if (isListed(*disk)) disks.push_back(std::move(disk));
  }
  return disks;
}

void ViewMerged::appendRoms(std::vector<std::shared_ptr<Rom>>& roms, const Machine& owner, bool subfolders) {
  for (auto& rom : owner.getRoms()) {
    if (!isListed(*rom)) continue;
    std::string name = nameInSet(owner, rom->getName(), subfolders);
    roms.push_back(std::make_shared<ViewNamedRom>(std::move(rom), std::move(name)));
  }
}

void ViewMerged::appendDisks(std::vector<std::shared_ptr<Disk>>& disks, const Machine& owner) {
  // Disks are files of their own beside the set's container, so they keep
  // their own names whatever the subfolder setting.
  for (auto& disk : owner.getDisks()) {
    if (!isListed(*disk)) continue;
    std::string name = disk->getName();
    disks.push_back(std::make_shared<ViewNamedDisk>(std::move(disk), std::move(name)));
  }
}

std::vector<std::shared_ptr<Rom>> ViewMerged::getRoms() const {
  std::vector<std::shared_ptr<Rom>> roms = ownRoms();
  if (wrapped_->hasClones()) {
    for (const auto& clone : wrapped_->getClones()) appendRoms(roms, *clone, subfolders_);
  }
  return roms;
}

std::vector<std::shared_ptr<Sample>> ViewMerged::getSamples() const { return wrapped_->getSamples(); }

std::vector<std::shared_ptr<Disk>> ViewMerged::getDisks() const {
  std::vector<std::shared_ptr<Disk>> disks = ownDisks();
  if (wrapped_->hasClones()) {
    for (const auto& clone : wrapped_->getClones()) appendDisks(disks, *clone);
  }
  return disks;
}
