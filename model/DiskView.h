// A disk as a view presents it: DiskView forwards every operation to the
// disk it wraps; ViewNamedDisk shows that disk under another name, with no
// merge name of its own. No operation fails or takes a lock.
#pragma once

#include <memory>
#include <string>

#include "model/Disk.h"

class DiskView : public Disk {
 public:
  explicit DiskView(std::shared_ptr<Disk> disk) : wrapped_(std::move(disk)) {}

  std::string getName() const override { return wrapped_->getName(); }
  std::string getSHA1() const override { return wrapped_->getSHA1(); }
  std::string getMerge() const override { return wrapped_->getMerge(); }
  std::string getStatus() const override { return wrapped_->getStatus(); }
  bool isNoDump() const override { return wrapped_->isNoDump(); }
  bool isBadDump() const override { return wrapped_->isBadDump(); }
  bool isGoodDump() const override { return wrapped_->isGoodDump(); }

 protected:
  std::shared_ptr<Disk> wrapped_;
};

class ViewNamedDisk : public DiskView {
 public:
  ViewNamedDisk(std::shared_ptr<Disk> disk, std::string name) : DiskView(std::move(disk)), name_(std::move(name)) {}

  std::string getName() const override { return name_; }
  std::string getMerge() const override { return {}; }

 private:
  std::string name_;
};
