#include "model/MachineView.h"

std::string MachineView::getKeyPrefix() const { return wrapped_->getKeyPrefix(); }

std::string MachineView::getName() const { return wrapped_->getName(); }

std::string MachineView::getListName() const { return wrapped_->getListName(); }

std::string MachineView::getDescription() const { return wrapped_->getDescription(); }

std::string MachineView::getYear() const { return wrapped_->getYear(); }

std::string MachineView::getManufacturer() const { return wrapped_->getManufacturer(); }

std::string MachineView::getSourceFile() const { return wrapped_->getSourceFile(); }

std::string MachineView::getSampleOf() const { return wrapped_->getSampleOf(); }

std::string MachineView::getCloneOf() const { return wrapped_->getCloneOf(); }

std::string MachineView::getRomOf() const { return wrapped_->getRomOf(); }

bool MachineView::isBios() const { return wrapped_->isBios(); }

bool MachineView::isDevice() const { return wrapped_->isDevice(); }

bool MachineView::isMechanical() const { return wrapped_->isMechanical(); }

bool MachineView::hasClones() const { return wrapped_->hasClones(); }

bool MachineView::hasSampleUsers() const { return wrapped_->hasSampleUsers(); }

bool MachineView::isClone() const { return wrapped_->isClone(); }

bool MachineView::hasSampleParent() const { return wrapped_->hasSampleParent(); }

bool MachineView::hasBios() const { return wrapped_->hasBios(); }

bool MachineView::hasDevices() const { return wrapped_->hasDevices(); }

bool MachineView::hasDeviceRefs() const { return wrapped_->hasDeviceRefs(); }

std::vector<std::shared_ptr<Rom>> MachineView::getRoms() const { return wrapped_->getRoms(); }

std::vector<std::shared_ptr<Sample>> MachineView::getSamples() const { return wrapped_->getSamples(); }

std::vector<std::shared_ptr<Disk>> MachineView::getDisks() const { return wrapped_->getDisks(); }

std::vector<std::shared_ptr<Machine>> MachineView::getClones() const { return wrapped_->getClones(); }

std::vector<std::shared_ptr<Machine>> MachineView::getSampleUsers() const { return wrapped_->getSampleUsers(); }

std::vector<std::string> MachineView::getDeviceRefs() const { return wrapped_->getDeviceRefs(); }

std::vector<std::shared_ptr<Machine>> MachineView::getDevices() const { return wrapped_->getDevices(); }

std::vector<std::shared_ptr<Machine>> MachineView::getRequiredMachines() const {
  return wrapped_->getRequiredMachines();
}

std::shared_ptr<Machine> MachineView::getBios() const { return wrapped_->getBios(); }

std::shared_ptr<Machine> MachineView::getCloneOfParent() const { return wrapped_->getCloneOfParent(); }

std::shared_ptr<Machine> MachineView::getSampleOfParent() const { return wrapped_->getSampleOfParent(); }
