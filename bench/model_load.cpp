// Times the loading of a data file into the model: the XML parse alone, the
// model's load (machines, references, repairs), and building the split,
// full and standalone views of every machine and listing their files.
// Prints each phase's time and the peak resident memory after it.
//
// usage: model_load FILE.xml [--parse-only | --filtered-parse-only | --load-only]
// (scripts/bench-model-load makes a full list and runs it). With
// --parse-only it parses the whole file with pugixml and stops, as the floor
// of a whole run. Otherwise it loads the file as the program does
// (app/main.cpp): a MAME list without the elements the model never reads;
// --filtered-parse-only stops after that.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "model/DatFileFactory.h"
#include "model/ListTextFilter.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* phase, double seconds) {
  std::printf("%-28s %8.3f s   peak RSS %8.1f MB\n", phase, seconds, peakMegabytes());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.xml [--parse-only | --filtered-parse-only | --load-only]\n", argv[0]);
    return 2;
  }
  // Warnings about repaired references are counted, not printed.
  std::ostringstream warnings;
  auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::ostream_sink_st>(warnings));
  spdlog::set_default_logger(logger);
  std::printf("baseline peak RSS %.1f MB\n", peakMegabytes());

  const std::string option = argc > 2 ? argv[2] : "";
  auto start = std::chrono::steady_clock::now();
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      option == "--parse-only" ? document.load_file(argv[1]) : list_text_filter::loadDataFile(document, argv[1]);
  if (!parsed) {
    std::fprintf(stderr, "can't parse %s: %s\n", argv[1], parsed.description());
    return 1;
  }
  const double parseSeconds = secondsSince(start);
  const double parsePeak = peakMegabytes();
  report("parse", parseSeconds);
  if (option == "--parse-only" || option == "--filtered-parse-only") return 0;

  start = std::chrono::steady_clock::now();
  std::shared_ptr<DatFile> datFile = makeDatFile(document);
  if (!datFile) return 1;
  datFile->load();
  const double loadSeconds = secondsSince(start);
  report("load", loadSeconds);
  MachineMap machines = datFile->getMachines();
  if (option == "--load-only") return 0;
  size_t warningCount = 0;
  for (char c : warnings.str()) warningCount += c == '\n';
  std::printf("machines %zu, warnings %zu\n", machines.size(), warningCount);

  start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<MachineView>> views;
  views.reserve(machines.size() * 3);
  for (const auto& [key, machine] : machines) {
    views.push_back(std::make_shared<ViewSplit>(machine));
    views.push_back(std::make_shared<ViewMerged>(machine, true));
    views.push_back(std::make_shared<ViewStandAlone>(machine, true));
  }
  const double viewSeconds = secondsSince(start);
  report("build views (3 per machine)", viewSeconds);

  // What the rebuild engine then does with each view: list its files.
  start = std::chrono::steady_clock::now();
  size_t roms = 0, disks = 0, samples = 0;
  for (const auto& view : views) {
    roms += view->getRoms().size();
    disks += view->getDisks().size();
    samples += view->getSamples().size();
  }
  const double listSeconds = secondsSince(start);
  report("list files of every view", listSeconds);
  std::printf("listed roms %zu, disks %zu, samples %zu\n", roms, disks, samples);

  const double total = parseSeconds + loadSeconds + viewSeconds;
  std::printf("parse+load+views: %.3f s = %.2fx the parse; peak %.1f MB = %.2fx the parse's peak\n", total,
              total / parseSeconds, peakMegabytes(), peakMegabytes() / parsePeak);

  // The end of a run: views, model, then the document.
  start = std::chrono::steady_clock::now();
  views.clear();
  machines.clear();
  datFile.reset();
  report("release views and model", secondsSince(start));
  return 0;
}
