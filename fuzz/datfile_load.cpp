// Fuzz target: a data file as the program reads it. The input is parsed as
// an XML document the way the entry point parses the -x file; a document
// whose root names one of the three kinds is loaded as that kind, then
// every machine's items are read, plainly and through the views of the
// three merge modes as a run builds them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

#include "FuzzSupport.h"
#include "model/DatFileSoftwareList.h"
#include "model/DatFileStandard.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

// Reads everything a run asks of a machine or a view; the sum keeps the
// reads from being optimised away.
std::size_t readMachine(const Machine& machine) {
  std::size_t sum = machine.getName().size() + machine.getKeyPrefix().size() + machine.getListName().size() +
                    machine.getDescription().size() + machine.getYear().size() + machine.getManufacturer().size();
  sum += machine.isBios() + machine.isDevice() + machine.isMechanical() + machine.isClone() + machine.hasBios();
  for (const auto& rom : machine.getRoms()) {
    sum += rom->getName().size() + rom->getSHA1().size() + rom->getMerge().size() + rom->getSizeValue();
    sum += rom->isNoDump() + rom->isBadDump() + rom->isGoodDump();
    try {
      sum += rom->getCRCValue();
    } catch (const std::invalid_argument&) {  // a "crc" that is no hexadecimal number
    } catch (const std::out_of_range&) {      // or too large for 32 bits
    }
  }
  for (const auto& disk : machine.getDisks()) sum += disk->getName().size() + disk->getSHA1().size() + disk->isNoDump();
  for (const auto& sample : machine.getSamples()) sum += sample->getName().size();
  for (const auto& required : machine.getRequiredMachines()) sum += required->getName().size();
  if (const auto bios = machine.getBios()) sum += bios->getName().size();
  if (const auto parent = machine.getCloneOfParent()) sum += parent->getName().size();
  return sum;
}

std::unique_ptr<DatFile> makeDatFile(pugi::xml_document& document) {
  const std::string kind = document.document_element().name();
  if (kind == "mame") return std::make_unique<DatFileStandard>(document);
  if (kind == "softwarelist") return std::make_unique<DatFileSoftwareList>(document);
  if (kind == "softwarelists") return std::make_unique<DatFileSoftwareListCollection>(document);
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document document;
  if (!document.load_buffer(data, size)) return 0;
  const auto datFile = makeDatFile(document);
  if (!datFile) return 0;
  datFile->load();
  volatile std::size_t sum = datFile->getHeader().size();
  for (const auto& [key, machine] : datFile->getMachines()) {
    sum = sum + key.size() + readMachine(*machine) + readMachine(ViewSplit(machine));
    for (const bool subfolders : {true, false}) {
      // A full set is made for parents only; clones go inside them.
      if (!machine->isClone()) sum = sum + readMachine(ViewMerged(machine, subfolders));
      sum = sum + readMachine(ViewStandAlone(machine, subfolders));
    }
  }
  return 0;
}
