// A set of a MAME list over its "machine" element, and the base of the
// other loaded kinds of set. It keeps handles into the loaded document and
// reads every text from it when asked; the loader records the relations to
// other machines as snapshot copies. The Machine operations never fail
// (missing values read as "", false or empty) and take no lock: after
// loading, machines are read from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Machine.h"

class MachineStandard : public Machine {
 public:
  // Every field empty; the base part of the kinds that fill their fields
  // themselves.
  MachineStandard() = default;
  // A machine over one element: its direct "rom", "disk" and "sample"
  // children and the sorted names of its "device_ref" children.
  explicit MachineStandard(pugi::xml_node node);
  // A snapshot: the same element, and the item and relation lists as they
  // are now. Later changes to either side are not seen by the other.
  MachineStandard(const MachineStandard& other)
      : node_(other.node_), items_(other.items_), relations_(other.relations_) {}
  MachineStandard& operator=(const MachineStandard&) = delete;

  std::string getKeyPrefix() const override;
  std::string getName() const override;
  std::string getListName() const override;
  std::string getDescription() const override;
  std::string getYear() const override;
  std::string getManufacturer() const override;
  std::string getSourceFile() const override;
  std::string getSampleOf() const override;
  std::string getCloneOf() const override;
  std::string getRomOf() const override;
  bool isBios() const override;
  bool isDevice() const override;
  bool isMechanical() const override;
  bool hasClones() const override;
  bool hasSampleUsers() const override;
  bool isClone() const override;
  bool hasSampleParent() const override;
  bool hasBios() const override;
  bool hasDevices() const override;
  bool hasDeviceRefs() const override;
  std::vector<std::shared_ptr<Rom>> getRoms() const override;
  std::vector<std::shared_ptr<Sample>> getSamples() const override;
  std::vector<std::shared_ptr<Disk>> getDisks() const override;
  std::vector<std::shared_ptr<Machine>> getClones() const override;
  std::vector<std::shared_ptr<Machine>> getSampleUsers() const override;
  std::vector<std::string> getDeviceRefs() const override;
  std::vector<std::shared_ptr<Machine>> getDevices() const override;
  std::vector<std::shared_ptr<Machine>> getRequiredMachines() const override;
  std::shared_ptr<Machine> getBios() const override;
  std::shared_ptr<Machine> getCloneOfParent() const override;
  std::shared_ptr<Machine> getSampleOfParent() const override;

  // A snapshot copy of this machine as it is now, of its own class (a
  // generated sample-only set is copied as a plain MachineStandard). Copies
  // never change, so while this machine does not change either, one copy
  // serves every relation that asks for it. For the loader only (it is not
  // safe to call from several threads).
  std::shared_ptr<MachineStandard> snapshot();

  // The set's element; empty for a default-constructed machine.
  pugi::xml_node getNode() const { return node_; }
  // The text of one attribute of the set's element as it is now, "" when
  // it is missing: a view into the document, valid until that value
  // changes. Never fails.
  std::string_view attributeText(const char* attributeName) const { return node_.attribute(attributeName).as_string(); }
  // The item elements, in the order getRoms/getDisks list them.
  const std::vector<pugi::xml_node>& getRomNodes() const;
  const std::vector<pugi::xml_node>& getDiskNodes() const;
  // The device_ref names, sorted; views into the document.
  const std::vector<std::string_view>& getDeviceRefViews() const;

  // Mutators for the loader only, before the model is handed on. None of
  // them fails; none takes a lock (loading runs on one thread).
  void addClone(std::shared_ptr<Machine> machine);
  void addRequiredMachine(std::shared_ptr<Machine> machine);
  void setBios(std::shared_ptr<Machine> machine);
  // Appends the elements of the given machine's samples to this machine's
  // sample list; machines whose samples are not read from elements add
  // nothing.
  void addSamples(std::shared_ptr<Machine> machine);
  void sortDeviceRefs();
  void addSampleUser(std::shared_ptr<Machine> machine);
  void addDevice(std::shared_ptr<Machine> machine);
  void setCloneOfParent(std::shared_ptr<Machine> machine);
  void setSampleOfParent(std::shared_ptr<Machine> machine);

  // What the loader looked up for this machine before its reference pass,
  // so that the pass neither looks a name up nor reads the element: the
  // machine each device_ref name leads to (in the order of
  // getDeviceRefViews) and those that the "cloneof", "sampleof" and "romof"
  // values led to (nullptr where a name leads nowhere), with what the
  // element said when the loader looked. Snapshot copies do not carry it.
  struct References {
    std::vector<MachineStandard*> devices;
    MachineStandard* cloneOf = nullptr;
    MachineStandard* sampleOf = nullptr;
    MachineStandard* romOf = nullptr;
    bool isClone = false;          // as isClone() answered
    bool hasSampleParent = false;  // as hasSampleParent() answered
    bool isBios = false;           // as isBios() answered
    bool hasRomOf = false;         // the "romof" value is not empty; cleared when the loader empties it
    bool romOfIsOwnName = false;   // the "romof" value is the machine's own name
    bool resolved = false;         // the loader has filled this
  };
  // For the loader only: it sets, changes and drops them from one thread
  // per machine; no lock. A machine without them reads as not resolved.
  const References& getReferences() const;
  References& editReferences();  // needs setReferences first
  void setReferences(References found) { references_ = std::make_unique<References>(std::move(found)); }
  void dropReferences() { references_.reset(); }

 protected:
  // A new copy of this machine's own class; snapshot() calls it.
  virtual std::shared_ptr<MachineStandard> makeCopy() const;
  // For kinds that read their items from elsewhere.
  void setNode(pugi::xml_node element) { node_ = element; }
  void addDiskNode(pugi::xml_node disk);
  void addSampleNode(pugi::xml_node sample);

 private:
  // The item lists. Snapshot copies share them until either side changes;
  // the change then works on a copy of its own, so every copy keeps the
  // lists of the moment it was made.
  struct Items {
    std::vector<pugi::xml_node> romNodes;
    std::vector<pugi::xml_node> sampleNodes;
    std::vector<pugi::xml_node> diskNodes;
    // Views of "name" values in the document, which the loader never
    // changes; kept sorted byte by byte, without duplicates.
    std::vector<std::string_view> deviceRefs;
  };
  using MachineList = std::vector<std::shared_ptr<Machine>>;
  // A relation list, which snapshot copies share: full chunks of kChunk
  // machines, which never change, and the last chunk, which is filled up
  // (nullptr while the list is empty). A holder that appends to a list that
  // another holder shares first takes a copy of its own, which copies the
  // last chunk and the pointers to the full ones. So no holder sees what
  // another appended, a copy costs little however long the list, and a
  // list holds only machines older than itself: no copy can own itself
  // through its lists.
  static constexpr std::size_t kChunk = 8;
  struct Chunks {
    std::vector<std::shared_ptr<const MachineList>> full;
    MachineList last;
  };
  using SharedList = std::shared_ptr<Chunks>;
  struct Relations {
    SharedList clones;
    SharedList sampleUsers;
    SharedList devices;
    SharedList requiredMachines;
    std::shared_ptr<Machine> bios;
    std::shared_ptr<Machine> cloneOfParent;
    std::shared_ptr<Machine> sampleOfParent;
  };

  // The item lists for changing, unshared first when a snapshot holds them.
  Items& editItems();
  // The relations for changing: the last snapshot no longer shows them.
  Relations& editRelations();
  // Appends to one relation list of editRelations().
  static void append(SharedList& list, std::shared_ptr<Machine> machine);
  static MachineList copyOf(const SharedList& list);

  pugi::xml_node node_;
  std::shared_ptr<Items> items_ = std::make_shared<Items>();
  Relations relations_;
  // The copy that snapshot() last made, until this machine changes.
  std::shared_ptr<MachineStandard> lastSnapshot_;
  // Held apart, so that machines and copies not being loaded carry none.
  std::unique_ptr<References> references_;
};
