// Helpers for the data model's tests: parsing a document from text and
// capturing what the default logger writes.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "model/DatFileSoftwareList.h"
#include "model/DatFileStandard.h"

namespace model_testing {

// Installs a default logger that records "level message" lines for the
// lifetime of the object and puts the previous logger back afterwards.
class LogCapture {
 public:
  LogCapture() : previous(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(stream.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

 private:
  std::ostringstream stream;
  std::shared_ptr<spdlog::logger> previous;
};

inline void parse(pugi::xml_document& document, const std::string& text) {
  const pugi::xml_parse_result result = document.load_string(text.c_str());
  ASSERT_TRUE(result) << result.description();
}

// A data file parsed from text and loaded as the kind its document element
// names, with what the load logged.
struct LoadedDatFile {
  explicit LoadedDatFile(const std::string& text) {
    parse(document, text);
    const std::string root = document.document_element().name();
    LogCapture capture;
    if (root == "softwarelists") {
      datFile = std::make_unique<DatFileSoftwareListCollection>(document);
    } else if (root == "softwarelist") {
      datFile = std::make_unique<DatFileSoftwareList>(document);
    } else {
      datFile = std::make_unique<DatFileStandard>(document);
    }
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
  std::unique_ptr<DatFile> datFile;
  MachineMap machines;
  std::vector<std::string> log;
};

}  // namespace model_testing
