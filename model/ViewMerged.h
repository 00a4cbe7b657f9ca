// A machine as a full (merged) set: its own roms and disks followed by
// those of its clones, and its own samples. A full set stands alone in the
// data file's family tree, so it reports no clones, sample users or
// parents. No operation fails or takes a lock.
#pragma once

#include "model/MachineView.h"

class ViewMerged : public MachineView {
 public:
  // subfolders: a clone's roms are named "clone/rom" instead of "rom".
  ViewMerged(std::shared_ptr<Machine> machine, bool subfolders)
      : MachineView(std::move(machine)), subfolders_(subfolders) {}

  bool hasClones() const override { return false; }
  bool hasSampleUsers() const override { return false; }
  bool isClone() const override { return false; }
  bool hasSampleParent() const override { return false; }
  std::vector<std::shared_ptr<Rom>> getRoms() const override;
  std::vector<std::shared_ptr<Sample>> getSamples() const override;
  std::vector<std::shared_ptr<Disk>> getDisks() const override;
  std::vector<std::shared_ptr<Machine>> getClones() const override { return {}; }
  std::vector<std::shared_ptr<Machine>> getSampleUsers() const override { return {}; }
  std::shared_ptr<Machine> getCloneOfParent() const override { return nullptr; }
  std::shared_ptr<Machine> getSampleOfParent() const override { return nullptr; }

 protected:
  // The wrapped machine's listed roms and disks, the first part of every
  // full and standalone list.
  std::vector<std::shared_ptr<Rom>> ownRoms() const;
  std::vector<std::shared_ptr<Disk>> ownDisks() const;
  // Appends the listed roms and disks of another machine under their names
  // in this set.
  static void appendRoms(std::vector<std::shared_ptr<Rom>>& roms, const Machine& owner, bool subfolders);
  static void appendDisks(std::vector<std::shared_ptr<Disk>>& disks, const Machine& owner);

 private:
  bool subfolders_;
};
