#include "model/DatFileSoftwareList.h"

#include "model/MachineSoftwareList.h"

void DatFileSoftwareList::load() {
  const pugi::xml_node list = document_.document_element();
  const std::string name = list.attribute("name").as_string();
  header_.emplace(name, list.attribute("description").as_string());
  loadSoftwareList(list, name);
  checkCloneReferences();
}

void DatFileSoftwareList::loadSoftwareList(pugi::xml_node list, const std::string& listName) {
  for (pugi::xml_node software : list.children("software")) {
    addMachine(std::make_shared<MachineSoftwareList>(software, listName));
  }
}

void DatFileSoftwareList::checkCloneReferences() {
  resolveReferences();
  for (const auto& machine : loadOrder_) checkCloneReference(*machine);
  forgetReferences();
}

void DatFileSoftwareListCollection::load() {
  for (pugi::xml_node list : document_.document_element().children("softwarelist")) {
    const std::string name = list.attribute("name").as_string();
    header_.emplace(name, list.attribute("description").as_string());
    loadSoftwareList(list, name);
  }
  checkCloneReferences();
}
