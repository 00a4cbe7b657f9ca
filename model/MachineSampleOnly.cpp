#include "model/MachineSampleOnly.h"

MachineSampleOnly::MachineSampleOnly(pugi::xml_node documentElement, const std::shared_ptr<Machine>& sampleUser) {
  const std::string name = sampleUser->getSampleOf();
  pugi::xml_node element = documentElement.append_child("machine");
  element.append_attribute("name").set_value(name.c_str());
  element.append_child("description").text().set((name + " [generated]").c_str());
  for (const auto& sample : sampleUser->getSamples()) {
    element.append_child("sample").append_attribute("name").set_value(sample->getName().c_str());
  }
  setNode(element);
  for (pugi::xml_node sample : element.children("sample")) addSampleNode(sample);
}
