#include "model/DiskStandard.h"

#include "model/ItemNames.h"

std::string DiskStandard::getName() const {
  return item_names::withExtension(node_.attribute("name").as_string(), ".chd");
}

std::string DiskStandard::getSHA1() const { return node_.attribute("sha1").as_string(); }

std::string DiskStandard::getMerge() const { return node_.attribute("merge").as_string(); }

std::string DiskStandard::getStatus() const { return node_.attribute("status").as_string(); }

bool DiskStandard::isNoDump() const { return getStatus() == "nodump"; }

bool DiskStandard::isBadDump() const { return getStatus() == "baddump"; }

bool DiskStandard::isGoodDump() const { return !isNoDump() && !isBadDump(); }
