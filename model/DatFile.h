// The loaded data file: its machines by key and a small header map. The
// XML document it reads is owned by the caller and must outlive it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "model/Machine.h"

using MachineMap = std::unordered_map<std::string, std::shared_ptr<Machine>>;
using HeaderMap = std::unordered_map<std::string, std::string>;

// What a data file holds.
enum class DatFileType { MameList = 0, SoftwareList = 1, SoftwareListCollection = 2 };

class DatFile {
 public:
  virtual ~DatFile() = default;
  virtual DatFileType getType() const = 0;
  // Builds the machines from the document and repairs broken references,
  // warning about each. Called once, right after construction.
  virtual void load() = 0;
  // The machines by key; the map lives as long as this object and does not
  // change after load().
  virtual const MachineMap& getMachines() const = 0;
  virtual HeaderMap getHeader() const = 0;
};
