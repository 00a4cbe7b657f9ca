// A set that the loader generates when a machine's "sampleof" names a set
// the data file lacks: a new "machine" element appended to the document,
// holding only the referencing machine's samples.
#pragma once

#include <memory>

#include "model/MachineStandard.h"

class MachineSampleOnly : public MachineStandard {
 public:
  // Appends to the document element a "machine" element named by the
  // user's "sampleof", with the description "<name> [generated]" and one
  // "sample" element per sample of the user. Never fails.
  MachineSampleOnly(pugi::xml_node documentElement, const std::shared_ptr<Machine>& sampleUser);
};
