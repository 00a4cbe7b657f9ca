// Small helpers shared by the benchmark programs: wall time, peak memory,
// quoting for the shell and timed shell commands.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/ShellQuote.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of this process so far, in MiB.
inline double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Quotes a text for /bin/sh, as the tests do.
using testing_support::shellQuote;

// Runs a shell command and returns its wall time in seconds; ends the
// program when the command fails.
inline double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "bench: command failed: " << command << "\n";
    std::exit(1);
  }
  return secondsSince(start);
}

}  // namespace bench
