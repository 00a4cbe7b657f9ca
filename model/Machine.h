// One set of the data file as everything outside the loader sees it: a
// machine of a MAME list, a software item, a generated sample-only set or a
// merge-mode view of one of them. Read-only after loading; safe to read
// from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/Disk.h"
#include "model/Rom.h"
#include "model/Sample.h"

class Machine {
 public:
  virtual ~Machine() = default;
  virtual std::string getKeyPrefix() const = 0;
  virtual std::string getName() const = 0;
  virtual std::string getListName() const = 0;
  virtual std::string getDescription() const = 0;
  virtual std::string getYear() const = 0;
  virtual std::string getManufacturer() const = 0;
  virtual std::string getSourceFile() const = 0;
  virtual std::string getSampleOf() const = 0;
  virtual std::string getCloneOf() const = 0;
  virtual std::string getRomOf() const = 0;
  virtual bool isBios() const = 0;
  virtual bool isDevice() const = 0;
  virtual bool isMechanical() const = 0;
  virtual bool hasClones() const = 0;
  virtual bool hasSampleUsers() const = 0;
  virtual bool isClone() const = 0;
  virtual bool hasSampleParent() const = 0;
  virtual bool hasBios() const = 0;
  virtual bool hasDevices() const = 0;
  virtual bool hasDeviceRefs() const = 0;
  // Every call builds new item objects, in the same order every time.
  virtual std::vector<std::shared_ptr<Rom>> getRoms() const = 0;
  virtual std::vector<std::shared_ptr<Sample>> getSamples() const = 0;
  virtual std::vector<std::shared_ptr<Disk>> getDisks() const = 0;
  virtual std::vector<std::shared_ptr<Machine>> getClones() const = 0;
  virtual std::vector<std::shared_ptr<Machine>> getSampleUsers() const = 0;
  virtual std::vector<std::string> getDeviceRefs() const = 0;
  virtual std::vector<std::shared_ptr<Machine>> getDevices() const = 0;
  virtual std::vector<std::shared_ptr<Machine>> getRequiredMachines() const = 0;
  virtual std::shared_ptr<Machine> getBios() const = 0;
  virtual std::shared_ptr<Machine> getCloneOfParent() const = 0;
  virtual std::shared_ptr<Machine> getSampleOfParent() const = 0;
};
