// A machine as a standalone set: its own roms, disks and samples followed
// by those of every machine it needs (its romof chain and its devices), so
// that the set works without any other. No operation fails or takes a
// lock.
#pragma once

#include "model/ViewMerged.h"

class ViewStandAlone : public ViewMerged {
 public:
  // subfolders: a required machine's roms are named "machine/rom".
  ViewStandAlone(std::shared_ptr<Machine> machine, bool subfolders)
      : ViewMerged(std::move(machine), false), subfolders_(subfolders) {}

  std::vector<std::shared_ptr<Rom>> getRoms() const override;
  std::vector<std::shared_ptr<Sample>> getSamples() const override;
  std::vector<std::shared_ptr<Disk>> getDisks() const override;

 private:
  bool subfolders_;
};
