// A machine as a split set: only the roms and disks that belong to the
// machine itself, and no samples. No operation fails or takes a lock.
#pragma once

#include "model/MachineView.h"

class ViewSplit : public MachineView {
 public:
  explicit ViewSplit(std::shared_ptr<Machine> machine) : MachineView(std::move(machine)) {}

  std::vector<std::shared_ptr<Rom>> getRoms() const override;
  std::vector<std::shared_ptr<Sample>> getSamples() const override;  // always empty
  std::vector<std::shared_ptr<Disk>> getDisks() const override;
};
