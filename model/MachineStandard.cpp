#include "model/MachineStandard.h"

#include <algorithm>
#include <cstring>

#include "model/DiskStandard.h"
#include "model/RomStandard.h"
#include "model/SampleStandard.h"

MachineStandard::MachineStandard(pugi::xml_node node) : node_(node) {
  Items& own = *items_;
  // Only element children have names; a first-letter test keeps the
  // common other elements (chip, port, dipswitch, ...) cheap.
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    const char* name = child.name();
    switch (name[0]) {
      case 'r':
        if (std::strcmp(name, "rom") == 0) own.romNodes.push_back(child);
        break;
      case 'd':
        if (std::strcmp(name, "disk") == 0) {
          own.diskNodes.push_back(child);
        } else if (std::strcmp(name, "device_ref") == 0) {
          own.deviceRefs.emplace_back(child.attribute("name").as_string());
        }
        break;
      case 's':
        if (std::strcmp(name, "sample") == 0) own.sampleNodes.push_back(child);
        break;
      default:
        break;
    }
  }
  sortDeviceRefs();
  // A whole list holds hundreds of thousands of these names: the list keeps
  // no room to grow.
  own.deviceRefs.shrink_to_fit();
}

std::string MachineStandard::getKeyPrefix() const { return {}; }

std::string MachineStandard::getName() const { return node_.attribute("name").as_string(); }

std::string MachineStandard::getListName() const { return {}; }

std::string MachineStandard::getDescription() const { return node_.child("description").text().as_string(); }

std::string MachineStandard::getYear() const { return node_.child("year").text().as_string(); }

std::string MachineStandard::getManufacturer() const { return node_.child("manufacturer").text().as_string(); }

std::string MachineStandard::getSourceFile() const { return node_.attribute("sourcefile").as_string(); }

std::string MachineStandard::getSampleOf() const { return node_.attribute("sampleof").as_string(); }

std::string MachineStandard::getCloneOf() const { return node_.attribute("cloneof").as_string(); }

std::string MachineStandard::getRomOf() const { return node_.attribute("romof").as_string(); }

bool MachineStandard::isBios() const { return attributeText("isbios") == "yes"; }

bool MachineStandard::isDevice() const { return attributeText("isdevice") == "yes"; }

bool MachineStandard::isMechanical() const { return attributeText("ismechanical") == "yes"; }

bool MachineStandard::hasClones() const { return relations_.clones != nullptr; }

bool MachineStandard::hasSampleUsers() const { return relations_.sampleUsers != nullptr; }

bool MachineStandard::isClone() const {
  const std::string_view cloneOf = attributeText("cloneof");
  return !cloneOf.empty() && cloneOf != attributeText("name");
}

bool MachineStandard::hasSampleParent() const {
  const std::string_view sampleOf = attributeText("sampleof");
  return !sampleOf.empty() && sampleOf != attributeText("name");
}

bool MachineStandard::hasBios() const { return relations_.bios != nullptr; }

bool MachineStandard::hasDevices() const { return relations_.devices != nullptr; }

bool MachineStandard::hasDeviceRefs() const { return !items_->deviceRefs.empty(); }

namespace {

// One new item object over each element, in order.
template <class Item, class Standard>
std::vector<std::shared_ptr<Item>> itemsOver(const std::vector<pugi::xml_node>& elements) {
  std::vector<std::shared_ptr<Item>> result;
  result.reserve(elements.size());
  for (const pugi::xml_node& element : elements) result.push_back(std::make_shared<Standard>(element));
  return result;
}

}  // namespace

std::vector<std::shared_ptr<Rom>> MachineStandard::getRoms() const {
  return itemsOver<Rom, RomStandard>(items_->romNodes);
}

std::vector<std::shared_ptr<Sample>> MachineStandard::getSamples() const {
  return itemsOver<Sample, SampleStandard>(items_->sampleNodes);
}

std::vector<std::shared_ptr<Disk>> MachineStandard::getDisks() const {
  return itemsOver<Disk, DiskStandard>(items_->diskNodes);
}

std::vector<std::shared_ptr<Machine>> MachineStandard::getClones() const { return copyOf(relations_.clones); }

std::vector<std::shared_ptr<Machine>> MachineStandard::getSampleUsers() const { return copyOf(relations_.sampleUsers); }

std::vector<std::string> MachineStandard::getDeviceRefs() const {
  const Items& own = *items_;
  return std::vector<std::string>(own.deviceRefs.begin(), own.deviceRefs.end());
}

std::vector<std::shared_ptr<Machine>> MachineStandard::getDevices() const { return copyOf(relations_.devices); }

std::vector<std::shared_ptr<Machine>> MachineStandard::getRequiredMachines() const {
  return copyOf(relations_.requiredMachines);
}

std::shared_ptr<Machine> MachineStandard::getBios() const { return relations_.bios; }

std::shared_ptr<Machine> MachineStandard::getCloneOfParent() const { return relations_.cloneOfParent; }

std::shared_ptr<Machine> MachineStandard::getSampleOfParent() const { return relations_.sampleOfParent; }

std::shared_ptr<MachineStandard> MachineStandard::snapshot() {
  if (!lastSnapshot_) lastSnapshot_ = makeCopy();
  return lastSnapshot_;
}

std::shared_ptr<MachineStandard> MachineStandard::makeCopy() const { return std::make_shared<MachineStandard>(*this); }

const std::vector<pugi::xml_node>& MachineStandard::getRomNodes() const { return items_->romNodes; }

const std::vector<pugi::xml_node>& MachineStandard::getDiskNodes() const { return items_->diskNodes; }

// Loading is single-threaded, so the use counts are exact here.
MachineStandard::Items& MachineStandard::editItems() {
  lastSnapshot_.reset();
  if (items_.use_count() > 1) items_ = std::make_shared<Items>(*items_);
  return *items_;
}

MachineStandard::Relations& MachineStandard::editRelations() {
  lastSnapshot_.reset();
  return relations_;
}

void MachineStandard::append(SharedList& list, std::shared_ptr<Machine> machine) {
  if (!list) {
    list = std::make_shared<Chunks>();
  } else if (list.use_count() > 1) {
    list = std::make_shared<Chunks>(*list);
  }
  list->last.push_back(std::move(machine));
  if (list->last.size() < kChunk) return;
  list->full.push_back(std::make_shared<const MachineList>(std::move(list->last)));
  list->last = MachineList();
}

MachineStandard::MachineList MachineStandard::copyOf(const SharedList& list) {
  if (!list) return {};
  MachineList machines;
  machines.reserve(list->full.size() * kChunk + list->last.size());
  for (const auto& chunk : list->full) machines.insert(machines.end(), chunk->begin(), chunk->end());
  machines.insert(machines.end(), list->last.begin(), list->last.end());
  return machines;
}

const std::vector<std::string_view>& MachineStandard::getDeviceRefViews() const { return items_->deviceRefs; }

void MachineStandard::addClone(std::shared_ptr<Machine> machine) { append(editRelations().clones, std::move(machine)); }

void MachineStandard::addRequiredMachine(std::shared_ptr<Machine> machine) {
  append(editRelations().requiredMachines, std::move(machine));
}

const MachineStandard::References& MachineStandard::getReferences() const {
  static const References none;
  return references_ ? *references_ : none;
}

MachineStandard::References& MachineStandard::editReferences() { return *references_; }

void MachineStandard::setBios(std::shared_ptr<Machine> machine) { editRelations().bios = std::move(machine); }

void MachineStandard::addSamples(std::shared_ptr<Machine> machine) {
  const auto samples = machine->getSamples();
  Items& own = editItems();
  for (const auto& sample : samples) {
    if (const auto* standard = dynamic_cast<const SampleStandard*>(sample.get())) {
      own.sampleNodes.push_back(standard->getNode());
    }
  }
}

void MachineStandard::sortDeviceRefs() {
  Items& own = editItems();
  std::sort(own.deviceRefs.begin(), own.deviceRefs.end());
  own.deviceRefs.erase(std::unique(own.deviceRefs.begin(), own.deviceRefs.end()), own.deviceRefs.end());
}

void MachineStandard::addSampleUser(std::shared_ptr<Machine> machine) {
  append(editRelations().sampleUsers, std::move(machine));
}

void MachineStandard::addDevice(std::shared_ptr<Machine> machine) {
  append(editRelations().devices, std::move(machine));
}

void MachineStandard::setCloneOfParent(std::shared_ptr<Machine> machine) {
  editRelations().cloneOfParent = std::move(machine);
}

void MachineStandard::setSampleOfParent(std::shared_ptr<Machine> machine) {
  editRelations().sampleOfParent = std::move(machine);
}

void MachineStandard::addDiskNode(pugi::xml_node disk) { editItems().diskNodes.push_back(disk); }

void MachineStandard::addSampleNode(pugi::xml_node sample) { editItems().sampleNodes.push_back(sample); }
