// Helpers for the data model's tests: parsing a document from text and
// loading it with what the load logged.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "TestSupport.h"
#include "model/DatFileFactory.h"

namespace model_testing {

// Parses text into document; a test that gives text pugixml refuses fails.
inline void parse(pugi::xml_document& document, const std::string& text) {
  const pugi::xml_parse_result result = document.load_string(text.c_str());
  ASSERT_TRUE(result) << result.description();
}

// A data file parsed from text and loaded as the kind its document element
// names, with what the load logged.
struct LoadedDatFile {
  explicit LoadedDatFile(const std::string& text) {
    parse(document, text);
    testing_support::LogCapture capture;
    datFile = makeDatFile(document);
    datFile->load();
    log = capture.lines();
    machines = datFile->getMachines();
  }
  // The machine filed under the key, or nullptr.
  std::shared_ptr<Machine> operator[](const std::string& key) const {
    const auto it = machines.find(key);
    return it == machines.end() ? nullptr : it->second;
  }

  pugi::xml_document document;
  std::shared_ptr<DatFile> datFile;
  MachineMap machines;
  std::vector<std::string> log;
};

}  // namespace model_testing
