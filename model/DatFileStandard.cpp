#include "model/DatFileStandard.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "base/ParallelRanges.h"
#include "model/DiskStandard.h"
#include "model/MachineSampleOnly.h"
#include "model/RomStandard.h"

namespace {

// How many machines one task of a parallel step reads. Lists below it are
// read on the calling thread alone: starting threads would cost more than
// they save.
constexpr std::size_t kMachinesPerPart = 2048;

}  // namespace

void DatFileStandard::load() {
  const pugi::xml_node root = document_.document_element();
  const std::string build = root.attribute("build").as_string();
  header_.emplace(build, build);

  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node element : root.children("machine")) elements.push_back(element);
  machines_.reserve(elements.size());
  loadOrder_.reserve(elements.size());
  for (auto& built : buildMachines(elements)) addMachine(std::move(built));
  resolveReferences();

  for (std::size_t position = 0; position < loadOrder_.size(); ++position) {
    const auto& machine = loadOrder_[position];
    checkCloneReference(*machine);
    checkSampleReference(machine);
    checkRomReference(*machine);
    checkDeviceReferences(*machine, position);
  }
  forgetReferences();
}

std::vector<DatFileStandard::BuiltMachine> DatFileStandard::buildMachines(const std::vector<pugi::xml_node>& elements) {
  std::vector<BuiltMachine> built(elements.size());
  // Reading a large list is bound by memory latency, not by computation,
  // so threads reading separate ranges of it finish much sooner. Building
  // only reads the document, which is safe from several threads.
  forEachRange(elements.size(), kMachinesPerPart, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      auto machine = std::make_shared<MachineStandard>(elements[i]);
      built[i].key = machine->getKeyPrefix() + machine->getName();
      built[i].machine = std::move(machine);
    }
  });
  return built;
}

void DatFileStandard::addMachine(std::shared_ptr<MachineStandard> machine) {
  std::string key = machine->getKeyPrefix() + machine->getName();
  addMachine(BuiltMachine{std::move(machine), std::move(key)});
}

void DatFileStandard::addMachine(BuiltMachine built) {
  if (machines_.try_emplace(std::move(built.key), built.machine).second) loadOrder_.push_back(std::move(built.machine));
}

MachineStandard* DatFileStandard::lookUp(const MachineStandard& machine, std::string_view name) const {
  std::string key = machine.getKeyPrefix();
  key += name;
  return find(key);
}

MachineStandard::References DatFileStandard::referencesOf(const MachineStandard& machine) const {
  MachineStandard::References references;
  references.isClone = machine.isClone();
  if (references.isClone) references.cloneOf = lookUp(machine, machine.attributeText("cloneof"));
  references.hasSampleParent = machine.hasSampleParent();
  if (references.hasSampleParent) references.sampleOf = lookUp(machine, machine.attributeText("sampleof"));
  references.isBios = machine.isBios();
  references.hasRomOf = !machine.attributeText("romof").empty();
  references.romOfIsOwnName = machine.attributeText("romof") == machine.attributeText("name");
  if (references.hasRomOf) references.romOf = lookUp(machine, machine.attributeText("romof"));
  references.devices.reserve(machine.getDeviceRefViews().size());
  for (const std::string_view name : machine.getDeviceRefViews()) references.devices.push_back(lookUp(machine, name));
  references.resolved = true;
  return references;
}

void DatFileStandard::resolveReferences() {
  // Each step only reads the map and the machines, and each range writes
  // the notes of its own machines; the second step reads what the first
  // wrote for any machine.
  forEachRange(loadOrder_.size(), kMachinesPerPart, [this](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) loadOrder_[i]->setReferences(referencesOf(*loadOrder_[i]));
  });
  reachedDevices_.assign(loadOrder_.size(), {});
  reachedDevicesStale_ = false;
  forEachRange(loadOrder_.size(), kMachinesPerPart, [this](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (loadOrder_[i]->hasDeviceRefs()) collectDevices(*loadOrder_[i], reachedDevices_[i]);
    }
  });
  for (const auto& machine : loadOrder_) {
    const MachineStandard::References& references = machine->getReferences();
    const bool unresolved = (references.isClone && references.cloneOf == nullptr) ||
                            (references.hasSampleParent && references.sampleOf == nullptr) ||
                            (references.hasRomOf && references.romOf == nullptr) ||
                            std::find(references.devices.begin(), references.devices.end(), nullptr) !=
                                references.devices.end();
    if (unresolved) unresolvedUsers_.push_back(machine.get());
  }
}

void DatFileStandard::forgetReferences() {
  for (const auto& machine : loadOrder_) machine->dropReferences();
  unresolvedUsers_.clear();
  reachedDevices_.clear();
  reachedDevices_.shrink_to_fit();
}

void DatFileStandard::noteAddedMachine() {
  for (MachineStandard* machine : unresolvedUsers_) {
    MachineStandard::References& references = machine->editReferences();
    if (references.isClone && references.cloneOf == nullptr) {
      references.cloneOf = lookUp(*machine, machine->attributeText("cloneof"));
    }
    if (references.hasSampleParent && references.sampleOf == nullptr) {
      references.sampleOf = lookUp(*machine, machine->attributeText("sampleof"));
    }
    if (references.hasRomOf && references.romOf == nullptr) {
      references.romOf = lookUp(*machine, machine->attributeText("romof"));
    }
    const auto& names = machine->getDeviceRefViews();
    for (std::size_t i = 0; i < references.devices.size(); ++i) {
      if (references.devices[i] != nullptr) continue;
      references.devices[i] = lookUp(*machine, names[i]);
      if (references.devices[i] != nullptr) reachedDevicesStale_ = true;
    }
  }
}

MachineStandard* DatFileStandard::deviceTarget(const MachineStandard& machine, std::size_t i,
                                               std::string_view name) const {
  const MachineStandard::References& references = machine.getReferences();
  if (references.resolved) return references.devices[i];
  // A machine that resolveReferences did not see (none is expected).
  return lookUp(machine, name);
}

MachineStandard* DatFileStandard::find(const std::string& key) const {
  const auto it = machines_.find(key);
  // Every machine this class files is a MachineStandard or derived from it.
  return it == machines_.end() ? nullptr : static_cast<MachineStandard*>(it->second.get());
}

// The steps of the pass read what resolveReferences noted where the element
// still says what it said then: a machine's "cloneof", "sampleof" and
// "romof" change only in its own steps, and only to "".

void DatFileStandard::checkCloneReference(MachineStandard& machine) {
  const MachineStandard::References& references = machine.getReferences();
  if (!references.isClone) return;
  MachineStandard* parent = references.cloneOf;
  if (parent == nullptr) {
    const std::string cloneOf = machine.getCloneOf();
    spdlog::warn("{} has bad cloneof reference: {} -> remove parent/clone relationship", machine.getName(), cloneOf);
    machine.getNode().attribute("cloneof").set_value("");
    return;
  }
  parent->addClone(machine.snapshot());
  // Copied after the parent received the clone, so the copy lists it.
  machine.setCloneOfParent(parent->snapshot());
}

void DatFileStandard::checkSampleReference(const std::shared_ptr<MachineStandard>& machine) {
  const MachineStandard::References& references = machine->getReferences();
  if (!references.hasSampleParent) return;
  MachineStandard* target = references.sampleOf;
  if (target == nullptr) {
    const std::string sampleOf = machine->getSampleOf();
    auto generated = std::make_shared<MachineSampleOnly>(document_.document_element(), machine);
    target = generated.get();
    machines_.try_emplace(generated->getKeyPrefix() + generated->getName(), std::move(generated));
    noteAddedMachine();
    spdlog::warn("{} has bad sampleof reference: {} -> sample-only set was added", machine->getName(), sampleOf);
  }
  if (target->getSamples().empty() && !machine->getSamples().empty()) {
    spdlog::warn("{} is sample parent but misses samples -> samples were added", target->getName());
    target->addSamples(machine);
  }
  target->addSampleUser(machine->snapshot());
  machine->setSampleOfParent(target->snapshot());
}

void DatFileStandard::checkRomReference(MachineStandard& machine) {
  const MachineStandard::References& references = machine.getReferences();
  if (!references.hasRomOf || references.isBios) return;
  // A machine naming itself is no relation: following it would make the
  // machine its own required machine and list its files twice. It is
  // reported as the chain walk reports a machine met a second time.
  if (references.romOfIsOwnName) {
    spdlog::warn("{} has bad romof reference: {} -> remove merge information", machine.getName(), machine.getRomOf());
    repairMerges(machine);
    return;
  }
  MachineStandard* parent = references.romOf;
  if (parent == nullptr) {
    spdlog::warn("{} has bad romof reference : {} -> remove merge information", machine.getName(), machine.getRomOf());
    repairMerges(machine);
    return;
  }
  machine.addRequiredMachine(parent->snapshot());
  const ChainEnd end = walkRomOfChain(machine, *parent);
  if (end.top != nullptr) {
    if (end.top->getReferences().isBios) machine.setBios(end.top->snapshot());
    return;
  }
  spdlog::warn("{} has bad romof reference: {} -> remove merge information", end.broken->getName(),
               end.broken->getRomOf());
  repairMerges(machine);
}

DatFileStandard::ChainEnd DatFileStandard::walkRomOfChain(MachineStandard& machine, MachineStandard& start) {
  // The machines met so far; each is the one filed under a name the chain
  // passed, so meeting one again is meeting its name again. Chains are
  // short, so a plain list does.
  std::vector<const MachineStandard*> visited;
  MachineStandard* current = &start;
  for (;;) {
    // As it is now: an earlier repair may have emptied it.
    if (!current->getReferences().hasRomOf) return {current, nullptr};
    if (visited.empty()) visited.push_back(&start);
    MachineStandard* next = current->getReferences().romOf;
    if (next == nullptr) return {nullptr, current};
    const bool metBefore = std::find(visited.begin(), visited.end(), next) != visited.end();
    if (!metBefore) visited.push_back(next);
    current = next;
    machine.addRequiredMachine(current->snapshot());
    // Every turn either meets a new machine or ends, so the walk ends.
    if (metBefore) return {nullptr, current};
  }
}

void DatFileStandard::repairMerges(MachineStandard& machine) {
  machine.getNode().attribute("romof").set_value("");
  if (machine.getReferences().resolved) machine.editReferences().hasRomOf = false;
  const std::string cloneOf = machine.getCloneOf();
  // The cloneof step has already emptied a cloneof that names no machine.
  MachineStandard* parent = cloneOf.empty() ? nullptr : find(machine.getKeyPrefix() + cloneOf);
  std::set<std::string> parentRoms;
  std::set<std::string> parentDisks;
  if (parent != nullptr) {
    for (const auto& rom : parent->getRoms()) parentRoms.insert(rom->getName());
    for (const auto& disk : parent->getDisks()) parentDisks.insert(disk->getName());
  }
  // A merged item stays merged only when the parent holds a file of its
  // name; any other is the machine's own file from now on (an item that
  // kept a merge name no set provides would be wanted by no set at all).
  const auto repair = [&](pugi::xml_node element, const std::string& name, const std::set<std::string>& names) {
    pugi::xml_attribute merge = element.attribute("merge");
    if (*merge.as_string() == '\0') return;
    if (parent == nullptr || names.count(name) == 0) merge.set_value("");
  };
  for (const pugi::xml_node& rom : machine.getRomNodes()) repair(rom, RomStandard(rom).getName(), parentRoms);
  for (const pugi::xml_node& disk : machine.getDiskNodes()) repair(disk, DiskStandard(disk).getName(), parentDisks);
}

void DatFileStandard::collectDeviceRefs(const std::shared_ptr<Machine>& machine, DeviceNames& seen) const {
  collectDeviceRefs(*machine, seen);
}

void DatFileStandard::collectDeviceRefs(const Machine& machine, DeviceNames& seen) const {
  // Depth first with a list of machines still to read instead of recursion,
  // so that a long chain of references cannot exhaust the stack.
  std::vector<const Machine*> pending{&machine};
  while (!pending.empty()) {
    const Machine& current = *pending.back();
    pending.pop_back();
    if (!current.hasDeviceRefs()) continue;
    const std::string prefix = current.getKeyPrefix();
    for (const std::string& name : current.getDeviceRefs()) {
      if (!seen.insert(name).second) continue;
      const auto it = machines_.find(prefix + name);
      if (it != machines_.end()) pending.push_back(it->second.get());
    }
  }
}

void DatFileStandard::collectDevices(const MachineStandard& machine, std::vector<ReachedDevice>& reached) const {
  std::vector<const MachineStandard*> pending{&machine};
  while (!pending.empty()) {
    const MachineStandard& current = *pending.back();
    pending.pop_back();
    const auto& names = current.getDeviceRefViews();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      const auto position = std::lower_bound(reached.begin(), reached.end(), name, [](const ReachedDevice& device,
                                                                                      std::string_view n) {
        return device.name < n;
      });
      if (position != reached.end() && position->name == name) continue;
      MachineStandard* device = deviceTarget(current, i, name);
      reached.insert(position, {name, device});
      if (device != nullptr) pending.push_back(device);
    }
  }
}

void DatFileStandard::checkDeviceReferences(MachineStandard& machine, std::size_t position) {
  if (!machine.hasDeviceRefs()) return;
  std::vector<ReachedDevice> reached;
  if (reachedDevicesStale_) {
    collectDevices(machine, reached);
  } else {
    reached = std::move(reachedDevices_[position]);
  }

  // Every direct reference is among the reached names, found through this
  // machine's own notes.
  const auto& names = machine.getDeviceRefViews();
  for (std::size_t i = 0; i < names.size(); ++i) {
    MachineStandard* device = deviceTarget(machine, i, names[i]);
    if (device == nullptr) {
      spdlog::warn("{} has bad device reference: {} -> no device assigned", machine.getName(), names[i]);
    } else {
      machine.addDevice(device->snapshot());
    }
  }
  for (const ReachedDevice& reachedDevice : reached) {
    if (reachedDevice.machine == nullptr) {
      spdlog::warn("{} has bad device reference: {} -> no device assigned", machine.getName(), reachedDevice.name);
      continue;
    }
    machine.addRequiredMachine(reachedDevice.machine->snapshot());
    // A device without a romof ends its chain at once.
    if (!reachedDevice.machine->getReferences().hasRomOf) continue;
    const ChainEnd end = walkRomOfChain(machine, *reachedDevice.machine);
    if (end.broken != nullptr) {
      spdlog::warn("{} has bad romof reference: {}", end.broken->getName(), end.broken->getRomOf());
    }
  }
}
