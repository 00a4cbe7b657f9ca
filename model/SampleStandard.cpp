#include "model/SampleStandard.h"

#include "model/ItemNames.h"

std::string SampleStandard::getName() const {
  return item_names::withExtension(node_.attribute("name").as_string(), ".wav");
}
