#include "model/RomStandard.h"

#include "base/TextHelpers.h"
#include "model/ItemNames.h"

std::string RomStandard::getName() const { return node_.attribute("name").as_string(); }

std::string RomStandard::getSize() const { return node_.attribute("size").as_string(); }

std::string RomStandard::getCRC() const { return toLower(node_.attribute("crc").as_string()); }

std::uint32_t RomStandard::getCRCValue() const {
  return item_names::parseCrcText(node_.attribute("crc").as_string());
}

std::uint64_t RomStandard::getSizeValue() const { return node_.attribute("size").as_ullong(); }

std::string RomStandard::getSHA1() const { return toLower(node_.attribute("sha1").as_string()); }

std::string RomStandard::getMerge() const { return node_.attribute("merge").as_string(); }

std::string RomStandard::getStatus() const { return node_.attribute("status").as_string(); }

bool RomStandard::isNoDump() const { return getStatus() == "nodump"; }

bool RomStandard::isBadDump() const { return getStatus() == "baddump"; }

bool RomStandard::isGoodDump() const { return !isNoDump() && !isBadDump(); }
