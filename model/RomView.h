// A rom as a view presents it: RomView forwards every operation to the rom
// it wraps; ViewNamedRom shows that rom under another name, with no merge
// name of its own. Errors of the wrapped rom pass through; no lock.
#pragma once

#include <memory>
#include <string>

#include "model/Rom.h"

class RomView : public Rom {
 public:
  explicit RomView(std::shared_ptr<Rom> rom) : wrapped(std::move(rom)) {}

  std::string getName() const override { return wrapped->getName(); }
  std::string getSize() const override { return wrapped->getSize(); }
  std::string getCRC() const override { return wrapped->getCRC(); }
  std::uint32_t getCRCValue() const override { return wrapped->getCRCValue(); }
  std::uint64_t getSizeValue() const override { return wrapped->getSizeValue(); }
  std::string getSHA1() const override { return wrapped->getSHA1(); }
  std::string getMerge() const override { return wrapped->getMerge(); }
  std::string getStatus() const override { return wrapped->getStatus(); }
  bool isNoDump() const override { return wrapped->isNoDump(); }
  bool isBadDump() const override { return wrapped->isBadDump(); }
  bool isGoodDump() const override { return wrapped->isGoodDump(); }

 protected:
  std::shared_ptr<Rom> wrapped;
};

class ViewNamedRom : public RomView {
 public:
  ViewNamedRom(std::shared_ptr<Rom> rom, std::string name) : RomView(std::move(rom)), name(std::move(name)) {}

  std::string getName() const override { return name; }
  std::string getMerge() const override { return {}; }

 private:
  std::string name;
};
