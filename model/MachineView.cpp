#include "model/MachineView.h"

std::string MachineView::getKeyPrefix() const { return wrapped->getKeyPrefix(); }

std::string MachineView::getName() const { return wrapped->getName(); }

std::string MachineView::getListName() const { return wrapped->getListName(); }

std::string MachineView::getDescription() const { return wrapped->getDescription(); }

std::string MachineView::getYear() const { return wrapped->getYear(); }

std::string MachineView::getManufacturer() const { return wrapped->getManufacturer(); }

std::string MachineView::getSourceFile() const { return wrapped->getSourceFile(); }

std::string MachineView::getSampleOf() const { return wrapped->getSampleOf(); }

std::string MachineView::getCloneOf() const { return wrapped->getCloneOf(); }

std::string MachineView::getRomOf() const { return wrapped->getRomOf(); }

bool MachineView::isBios() const { return wrapped->isBios(); }

bool MachineView::isDevice() const { return wrapped->isDevice(); }

bool MachineView::isMechanical() const { return wrapped->isMechanical(); }

bool MachineView::hasClones() const { return wrapped->hasClones(); }

bool MachineView::hasSampleUsers() const { return wrapped->hasSampleUsers(); }

bool MachineView::isClone() const { return wrapped->isClone(); }

bool MachineView::hasSampleParent() const { return wrapped->hasSampleParent(); }

bool MachineView::hasBios() const { return wrapped->hasBios(); }

bool MachineView::hasDevices() const { return wrapped->hasDevices(); }

bool MachineView::hasDeviceRefs() const { return wrapped->hasDeviceRefs(); }

std::vector<std::shared_ptr<Rom>> MachineView::getRoms() const { return wrapped->getRoms(); }

std::vector<std::shared_ptr<Sample>> MachineView::getSamples() const { return wrapped->getSamples(); }

std::vector<std::shared_ptr<Disk>> MachineView::getDisks() const { return wrapped->getDisks(); }

std::vector<std::shared_ptr<Machine>> MachineView::getClones() const { return wrapped->getClones(); }

std::vector<std::shared_ptr<Machine>> MachineView::getSampleUsers() const { return wrapped->getSampleUsers(); }

std::vector<std::string> MachineView::getDeviceRefs() const { return wrapped->getDeviceRefs(); }

std::vector<std::shared_ptr<Machine>> MachineView::getDevices() const { return wrapped->getDevices(); }

std::vector<std::shared_ptr<Machine>> MachineView::getRequiredMachines() const {
  return wrapped->getRequiredMachines();
}

std::shared_ptr<Machine> MachineView::getBios() const { return wrapped->getBios(); }

std::shared_ptr<Machine> MachineView::getCloneOfParent() const { return wrapped->getCloneOfParent(); }

std::shared_ptr<Machine> MachineView::getSampleOfParent() const { return wrapped->getSampleOfParent(); }
