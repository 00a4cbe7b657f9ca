#include "model/RomSoftwareList.h"

std::string RomSoftwareList::getSize() const { return std::to_string(size_); }

std::uint64_t RomSoftwareList::getSizeValue() const { return size_; }
