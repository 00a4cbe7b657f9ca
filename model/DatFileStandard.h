// The data file of a MAME list (document element "mame"): one machine per
// "machine" element, keyed by name, with the references between machines
// checked, recorded and, where they lead nowhere, repaired in the document
// with a warning. The document belongs to the caller and must outlive this
// object and every machine it hands out.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/DatFile.h"
#include "model/MachineStandard.h"

class DatFileStandard : public DatFile {
 public:
  explicit DatFileStandard(pugi::xml_document& document) : document_(document) {}
  DatFileStandard(const DatFileStandard&) = delete;
  DatFileStandard& operator=(const DatFileStandard&) = delete;

  DatFileType getType() const override { return DatFileType::MameList; }
  // Reports nothing to its caller: bad references become warnings. Runs on
  // the calling thread; a large list is read and its names looked up on
  // helper threads as well, all joined before the reference pass starts.
  void load() override;
  const MachineMap& getMachines() const override { return machines_; }
  HeaderMap getHeader() const override { return header_; }

  // An ordered set of device names (byte order) that can be searched with
  // views of text.
  using DeviceNames = std::set<std::string, std::less<>>;

  // Adds to `seen` the names of every device the machine references,
  // directly or through the devices it reaches (names that lead nowhere
  // included). Never fails.
  void collectDeviceRefs(const std::shared_ptr<Machine>& machine, DeviceNames& seen) const;

 protected:
  // A machine read from its element, with the key it is to be filed under.
  struct BuiltMachine {
    std::shared_ptr<MachineStandard> machine;
    std::string key;
  };

  // One machine per "machine" element, in the same order. Large lists are
  // read on several threads at once, which are joined before it returns.
  // Throws only what the runtime throws when memory runs out.
  static std::vector<BuiltMachine> buildMachines(const std::vector<pugi::xml_node>& elements);
  // Files a machine under its key (its key prefix and name) unless that key
  // is taken; the machines in the order they were filed are kept for the
  // reference pass.
  void addMachine(std::shared_ptr<MachineStandard> machine);
  void addMachine(BuiltMachine built);
  // The machine filed under the key, or nullptr.
  MachineStandard* find(const std::string& key) const;
  // Notes in every filed machine what its names lead to (its References),
  // and the machines each one reaches through device references, so that
  // the reference pass looks no name up. Runs before the pass; a large list
  // is looked up on several threads.
  void resolveReferences();
  // Frees what resolveReferences noted, once the pass is over.
  void forgetReferences();
  // Looks up the parent named by each clone's "cloneof" (in the clone's own
  // list) and records both sides; a cloneof that names nothing is emptied
  // with a warning. Needs resolveReferences.
  void checkCloneReference(MachineStandard& machine);

  pugi::xml_document& document_;
  MachineMap machines_;
  HeaderMap header_;
  // The machines filed by the data file's own elements, in document order:
  // the reference pass visits them in this order, so that its warnings and
  // repairs are the same on every run.
  std::vector<std::shared_ptr<MachineStandard>> loadOrder_;

 private:
  // How a walk up the "romof" chain ended: cleanly at a top machine, or
  // broken at the machine whose romof was missing or already met.
  struct ChainEnd {
    MachineStandard* top = nullptr;     // set when the chain ended cleanly
    MachineStandard* broken = nullptr;  // set when it broke
  };
  // A device name reached from a machine through device references, with
  // the machine filed under it (nullptr when there is none).
  struct ReachedDevice {
    std::string_view name;
    MachineStandard* machine;
  };

  // The machine filed under the machine's key prefix followed by the name.
  MachineStandard* lookUp(const MachineStandard& machine, std::string_view name) const;
  // The References of one machine as the map stands.
  MachineStandard::References referencesOf(const MachineStandard& machine) const;
  // Looks the names that led nowhere up again after the pass filed a
  // generated set, which such a name may lead to.
  void noteAddedMachine();
  // The machine that the machine's i-th device_ref name (`name`) leads to.
  MachineStandard* deviceTarget(const MachineStandard& machine, std::size_t i, std::string_view name) const;

  // The steps of the reference pass for one machine, in the order they run;
  // `position` is the machine's place in loadOrder_.
  void checkSampleReference(const std::shared_ptr<MachineStandard>& machine);
  void checkRomReference(MachineStandard& machine);
  void checkDeviceReferences(MachineStandard& machine, std::size_t position);

  void collectDeviceRefs(const Machine& machine, DeviceNames& seen) const;
  // collectDeviceRefs for the machines of the map, into a list sorted by
  // name that also keeps what each name leads to, so that every name is
  // looked up once.
  void collectDevices(const MachineStandard& machine, std::vector<ReachedDevice>& reached) const;
  // Follows the "romof" values up from `start` (which the chain's first
  // name led to), adding each machine met to `machine`'s required machines.
  ChainEnd walkRomOfChain(MachineStandard& machine, MachineStandard& start);
  // Empties the machine's "romof" and the merge names that no parent holds.
  void repairMerges(MachineStandard& machine);

  // The filed machines with a name that led nowhere when resolveReferences
  // looked it up.
  std::vector<MachineStandard*> unresolvedUsers_;
  // For each machine of loadOrder_, what collectDevices gives for it, worked
  // out before the pass; not used once a generated set changed where a
  // device name leads (the pass then collects them itself).
  std::vector<std::vector<ReachedDevice>> reachedDevices_;
  bool reachedDevicesStale_ = false;
};
