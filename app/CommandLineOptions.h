// The values of the command line, as the user gave them (or their defaults),
// handed from the start-up to the run hand-over.
#pragma once

#include <string>

struct CommandLineOptions {
  std::string xml;               // -x, --xml: the data file
  std::string input;             // -i, --input: the source folder
  std::string output;            // -o, --output: the destination folder
  std::string mode = "split";    // -m, --mode: split, full, standalone
  std::string logLevel = "info"; // -l, --loglevel: err, warn, info, trace
  std::string pattern;           // -p, --pattern: destination sub-path with placeholders
  std::string compress = "zip";  // -c, --compress: rezip, zip, 7z, none
  std::string filter;            // -f, --filter: regular expression over machine names
  std::string sha1 = "input";    // -s, --sha1: none, input, output, both
  std::string useLinks = "none"; // -u, --uselinks: none, hard, sym
  bool deleteSources = false;    // -d, --delete
  bool recursive = false;        // -r, --recursive
};
