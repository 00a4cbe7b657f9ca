#include "model/ViewStandAlone.h"

#include "model/SampleView.h"

std::vector<std::shared_ptr<Rom>> ViewStandAlone::getRoms() const {
  std::vector<std::shared_ptr<Rom>> roms = ownRoms();
  for (const auto& required : wrapped_->getRequiredMachines()) appendRoms(roms, *required, subfolders_);
  return roms;
}

std::vector<std::shared_ptr<Sample>> ViewStandAlone::getSamples() const {
  std::vector<std::shared_ptr<Sample>> samples = wrapped_->getSamples();
  for (const auto& required : wrapped_->getRequiredMachines()) {
    for (auto& sample : required->getSamples()) {
      std::string name = sample->getName();
      samples.push_back(std::make_shared<ViewNamedSample>(std::move(sample), std::move(name)));
    }
  }
  return samples;
}

std::vector<std::shared_ptr<Disk>> ViewStandAlone::getDisks() const {
  std::vector<std::shared_ptr<Disk>> disks = ownDisks();
  for (const auto& required : wrapped_->getRequiredMachines()) appendDisks(disks, *required);
  return disks;
}
