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
  const pugi::xml_node root = document.document_element();
  const std::string build = root.attribute("build").as_string();
  header.emplace(build, build);

  std::vector<pugi::xml_node> elements;
  for (pugi::xml_node element : root.children("machine")) elements.push_back(element);
  machines.reserve(elements.size());
  loadOrder.reserve(elements.size());
  for (auto& machine : buildMachines(elements)) addMachine(std::move(machine));
  resolveDeviceTargets();

  for (const auto& machine : loadOrder) {
    checkCloneReference(*machine);
    checkSampleReference(machine);
    checkRomReference(*machine);
    checkDeviceReferences(*machine);
  }
  // The notes served the pass only.
  for (const auto& machine : loadOrder) machine->setDeviceTargets({});
  unresolvedDeviceUsers.clear();
}

std::vector<std::shared_ptr<MachineStandard>> DatFileStandard::buildMachines(
    const std::vector<pugi::xml_node>& elements) {
  std::vector<std::shared_ptr<MachineStandard>> built(elements.size());
  // Reading a large list is bound by memory latency, not by computation,
  // so threads reading separate ranges of it finish much sooner. Building
  // only reads the document, which is safe from several threads.
  forEachRange(elements.size(), kMachinesPerPart, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) built[i] = std::make_shared<MachineStandard>(elements[i]);
  });
  return built;
}

void DatFileStandard::resolveDeviceTargets() {
  // Only reads the map and the machines' names, and each part writes its own
  // machines' notes.
  forEachRange(loadOrder.size(), kMachinesPerPart, [this](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      MachineStandard& machine = *loadOrder[i];
      if (!machine.hasDeviceRefs()) continue;
      const std::string prefix = machine.getKeyPrefix();
      std::vector<MachineStandard*> targets;
      targets.reserve(machine.getDeviceRefViews().size());
      for (const std::string_view name : machine.getDeviceRefViews()) {
        std::string key = prefix;
        key += name;
        targets.push_back(find(key));
      }
      machine.setDeviceTargets(std::move(targets));
    }
  });
  for (const auto& machine : loadOrder) {
    const auto& targets = machine->getDeviceTargets();
    if (std::find(targets.begin(), targets.end(), nullptr) != targets.end()) {
      unresolvedDeviceUsers.push_back(machine.get());
    }
  }
}

void DatFileStandard::noteAddedMachine() {
  for (MachineStandard* machine : unresolvedDeviceUsers) {
    std::vector<MachineStandard*> targets = machine->getDeviceTargets();
    const auto& names = machine->getDeviceRefViews();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (targets[i] == nullptr) targets[i] = find(machine->getKeyPrefix() + std::string(names[i]));
    }
    machine->setDeviceTargets(std::move(targets));
  }
}

MachineStandard* DatFileStandard::deviceTarget(const MachineStandard& machine, std::size_t i,
                                               std::string_view name) const {
  const auto& targets = machine.getDeviceTargets();
  if (targets.size() == machine.getDeviceRefViews().size()) return targets[i];
  // A machine the resolving step did not see (none is expected).
  return find(machine.getKeyPrefix() + std::string(name));
}

void DatFileStandard::addMachine(std::shared_ptr<MachineStandard> machine) {
  if (machines.try_emplace(machine->getKeyPrefix() + machine->getName(), machine).second) {
    loadOrder.push_back(std::move(machine));
  }
}

MachineStandard* DatFileStandard::find(const std::string& key) const {
  const auto it = machines.find(key);
  // Every machine this class files is a MachineStandard or derived from it.
  return it == machines.end() ? nullptr : static_cast<MachineStandard*>(it->second.get());
}

void DatFileStandard::checkCloneReference(MachineStandard& machine) {
  if (!machine.isClone()) return;
  const std::string cloneOf = machine.getCloneOf();
  MachineStandard* parent = find(machine.getKeyPrefix() + cloneOf);
  if (parent == nullptr) {
    spdlog::warn("{} has bad cloneof reference: {} -> remove parent/clone relationship", machine.getName(), cloneOf);
    machine.getNode().attribute("cloneof").set_value("");
    return;
  }
  parent->addClone(machine.snapshot());
  // Copied after the parent received the clone, so the copy lists it.
  machine.setCloneOfParent(parent->snapshot());
}

void DatFileStandard::checkSampleReference(const std::shared_ptr<MachineStandard>& machine) {
  if (!machine->hasSampleParent()) return;
  const std::string sampleOf = machine->getSampleOf();
  const std::string key = machine->getKeyPrefix() + sampleOf;
  MachineStandard* target = find(key);
  if (target == nullptr) {
    auto generated = std::make_shared<MachineSampleOnly>(document.document_element(), machine);
    target = generated.get();
    machines.try_emplace(generated->getKeyPrefix() + generated->getName(), std::move(generated));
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
  if (machine.attributeText("romof").empty() || machine.isBios()) return;
  const std::string romOf = machine.getRomOf();
  const std::string key = machine.getKeyPrefix() + romOf;
  // A machine naming itself is no relation: following it would make the
  // machine its own required machine and list its files twice. It is
  // reported as the chain walk reports a machine met a second time.
  if (romOf == machine.getName()) {
    spdlog::warn("{} has bad romof reference: {} -> remove merge information", machine.getName(), romOf);
    repairMerges(machine);
    return;
  }
  MachineStandard* parent = find(key);
  if (parent == nullptr) {
    spdlog::warn("{} has bad romof reference : {} -> remove merge information", machine.getName(), romOf);
    repairMerges(machine);
    return;
  }
  machine.addRequiredMachine(parent->snapshot());
  const ChainEnd end = walkRomOfChain(machine, *parent, key);
  if (end.top != nullptr) {
    if (end.top->isBios()) machine.setBios(end.top->snapshot());
    return;
  }
  spdlog::warn("{} has bad romof reference: {} -> remove merge information", end.broken->getName(),
               end.broken->getRomOf());
  repairMerges(machine);
}

DatFileStandard::ChainEnd DatFileStandard::walkRomOfChain(MachineStandard& machine, MachineStandard& start,
                                                          const std::string& startKey) {
  // The keys met so far; chains are short, so a plain list does.
  std::vector<std::string> visited;
  MachineStandard* current = &start;
  for (;;) {
    const std::string_view romOf = current->attributeText("romof");
    if (romOf.empty()) return {current, nullptr};
    if (visited.empty()) visited.push_back(startKey);
    std::string key = current->getKeyPrefix();
    key += romOf;
    MachineStandard* next = find(key);
    const bool metBefore = std::find(visited.begin(), visited.end(), key) != visited.end();
    if (!metBefore) visited.push_back(std::move(key));
    if (next == nullptr) return {nullptr, current};
    current = next;
    machine.addRequiredMachine(current->snapshot());
    // Every turn either meets a new key or ends, so the walk ends.
    if (metBefore) return {nullptr, current};
  }
}

void DatFileStandard::repairMerges(MachineStandard& machine) {
  machine.getNode().attribute("romof").set_value("");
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
      const auto it = machines.find(prefix + name);
      if (it != machines.end()) pending.push_back(it->second.get());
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

void DatFileStandard::checkDeviceReferences(MachineStandard& machine) {
  if (!machine.hasDeviceRefs()) return;
  std::vector<ReachedDevice> reached;
  collectDevices(machine, reached);
  const auto deviceNamed = [&](std::string_view name) {
    return std::lower_bound(reached.begin(), reached.end(), name,
                            [](const ReachedDevice& device, std::string_view n) { return device.name < n; })
        ->machine;
  };

  // Every direct reference is among the reached names.
  for (const std::string_view name : machine.getDeviceRefViews()) {
    MachineStandard* device = deviceNamed(name);
    if (device == nullptr) {
      spdlog::warn("{} has bad device reference: {} -> no device assigned", machine.getName(), name);
    } else {
      machine.addDevice(device->snapshot());
    }
  }
  const std::string prefix = machine.getKeyPrefix();
  for (const ReachedDevice& reachedDevice : reached) {
    if (reachedDevice.machine == nullptr) {
      spdlog::warn("{} has bad device reference: {} -> no device assigned", machine.getName(), reachedDevice.name);
      continue;
    }
    machine.addRequiredMachine(reachedDevice.machine->snapshot());
    // A device without a romof ends its chain at once.
    if (reachedDevice.machine->attributeText("romof").empty()) continue;
    std::string key = prefix;
    key += reachedDevice.name;
    const ChainEnd end = walkRomOfChain(machine, *reachedDevice.machine, key);
    if (end.broken != nullptr) {
      spdlog::warn("{} has bad romof reference: {}", end.broken->getName(), end.broken->getRomOf());
    }
  }
}
