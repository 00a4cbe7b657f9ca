// The base of the merge-mode views: a Machine that presents another one,
// forwarding every operation to it unless a view overrides it. Views are
// immutable and safe to read from several threads at once; no operation
// fails or takes a lock (errors of the wrapped items pass through).
#pragma once

#include <memory>
#include <string>

#include "model/Machine.h"

class MachineView : public Machine {
 public:
  explicit MachineView(std::shared_ptr<Machine> machine) : wrapped_(std::move(machine)) {}

  std::string getKeyPrefix() const override;
  std::string getName() const override;
  std::string getListName() const override;
  std::string getDescription() const override;
  std::string getYear() const override;
  std::string getManufacturer() const override;
  std::string getSourceFile() const override;
  std::string getSampleOf() const override;
  std::string getCloneOf() const override;
  std::string getRomOf() const override;
  bool isBios() const override;
  bool isDevice() const override;
  bool isMechanical() const override;
  bool hasClones() const override;
  bool hasSampleUsers() const override;
  bool isClone() const override;
  bool hasSampleParent() const override;
  bool hasBios() const override;
  bool hasDevices() const override;
  bool hasDeviceRefs() const override;
  std::vector<std::shared_ptr<Rom>> getRoms() const override;
  std::vector<std::shared_ptr<Sample>> getSamples() const override;
  std::vector<std::shared_ptr<Disk>> getDisks() const override;
  std::vector<std::shared_ptr<Machine>> getClones() const override;
  std::vector<std::shared_ptr<Machine>> getSampleUsers() const override;
  std::vector<std::string> getDeviceRefs() const override;
  std::vector<std::shared_ptr<Machine>> getDevices() const override;
  std::vector<std::shared_ptr<Machine>> getRequiredMachines() const override;
  std::shared_ptr<Machine> getBios() const override;
  std::shared_ptr<Machine> getCloneOfParent() const override;
  std::shared_ptr<Machine> getSampleOfParent() const override;

 protected:
  // Whether a rom or disk is a file of its own machine's set: it has no
  // merge name and is not "nodump".
  template <class Item>
  static bool isListed(const Item& item) {
    return item.getMerge().empty() && !item.isNoDump();
  }

  // The name of another machine's item in a set: "machine/item" when the
  // set keeps other machines' roms in subfolders, else the item's name.
  static std::string nameInSet(const Machine& owner, const std::string& itemName, bool subfolders) {
    return subfolders ? owner.getName() + "/" + itemName : itemName;
  }

  std::shared_ptr<Machine> wrapped_;
};
