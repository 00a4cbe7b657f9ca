// The data file of one software list (document element "softwarelist") and
// of a collection of them ("softwarelists"): one item per "software"
// element, keyed "list#name", with only the cloneof references checked.
#pragma once

#include "model/DatFileStandard.h"

class DatFileSoftwareList : public DatFileStandard {
 public:
  explicit DatFileSoftwareList(pugi::xml_document& document) : DatFileStandard(document) {}

  DatFileType getType() const override { return DatFileType::SoftwareList; }
  void load() override;

 protected:
  // Files the list's software items under "name#software"; an item whose key
  // is taken is dropped. Never fails.
  void loadSoftwareList(pugi::xml_node list, const std::string& listName);
  // The cloneof check over every loaded item.
  void checkCloneReferences();
};

class DatFileSoftwareListCollection : public DatFileSoftwareList {
 public:
  explicit DatFileSoftwareListCollection(pugi::xml_document& document) : DatFileSoftwareList(document) {}

  DatFileType getType() const override { return DatFileType::SoftwareListCollection; }
  void load() override;
};
