// A disk as a view presents it: DiskView forwards every operation to the
// disk it wraps; ViewNamedDisk shows that disk under another name, with no
// merge name of its own. No operation fails or takes a lock.
#pragma once

#include <memory>
#include <string>

#include "model/Disk.h"

class DiskView : public Disk {
 public:
  explicit DiskView(std::shared_ptr<Disk> disk) : wrapped(std::move(disk)) {}

  std::string getName() const override { return wrapped->getName(); }
  std::string getSHA1() const override { return wrapped->getSHA1(); }
  std::string getMerge() const override { return wrapped->getMerge(); }
  std::string getStatus() const override { return wrapped->getStatus(); }
  bool isNoDump() const override { return wrapped->isNoDump(); }
  bool isBadDump() const override { return wrapped->isBadDump(); }
  bool isGoodDump() const override { return wrapped->isGoodDump(); }

 protected:
  std::shared_ptr<Disk> wrapped;
};

class ViewNamedDisk : public DiskView {
 public:
  ViewNamedDisk(std::shared_ptr<Disk> disk, std::string name) : DiskView(std::move(disk)), name(std::move(name)) {}

  std::string getName() const override { return name; }
  std::string getMerge() const override { return {}; }

 private:
  std::string name;
};
