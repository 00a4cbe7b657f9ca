// The process's exit codes, in one place. Besides these, a command line that
// CLI11 refuses ends with CLI11's own code (0 for the help), and a run stopped
// by a signal ends with 128 + the signal's number.
#pragma once

enum class ExitCode : int {
  Success = 0,        // everything asked for was done or was already there
  NoSevenZip = 1,     // 7z.so could not be loaded
  Failure = 2,        // the filter is no valid expression, or an unexpected failure stopped the run
  NotStarted = 3,     // the data file, the folders or the temporary folder kept the run from starting
  WriteFailures = 4,  // the run ended, but files could not be written, backed up or removed
};

constexpr int toInt(ExitCode code) { return static_cast<int>(code); }
