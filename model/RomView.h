// A rom as a view presents it: RomView forwards every operation to the rom
// it wraps; ViewNamedRom shows that rom under another name, with no merge
// name of its own. Errors of the wrapped rom pass through; no lock.
#pragma once

#include <memory>
#include <string>

#include "model/Rom.h"

class RomView : public Rom {
 public:
  explicit RomView(std::shared_ptr<Rom> rom) : wrapped_(std::move(rom)) {}

  std::string getName() const override { return wrapped_->getName(); }
  std::string getSize() const override { return wrapped_->getSize(); }
  std::string getCRC() const override { return wrapped_->getCRC(); }
  std::uint32_t getCRCValue() const override { return wrapped_->getCRCValue(); }
  std::uint64_t getSizeValue() const override { return wrapped_->getSizeValue(); }
  std::string getSHA1() const override { return wrapped_->getSHA1(); }
  std::string getMerge() const override { return wrapped_->getMerge(); }
  std::string getStatus() const override { return wrapped_->getStatus(); }
  bool isNoDump() const override { return wrapped_->isNoDump(); }
  bool isBadDump() const override { return wrapped_->isBadDump(); }
  bool isGoodDump() const override { return wrapped_->isGoodDump(); }

 protected:
  std::shared_ptr<Rom> wrapped_;
};

class ViewNamedRom : public RomView {
 public:
  ViewNamedRom(std::shared_ptr<Rom> rom, std::string name) : RomView(std::move(rom)), name_(std::move(name)) {}

  std::string getName() const override { return name_; }
  std::string getMerge() const override { return {}; }

 private:
  std::string name_;
};
