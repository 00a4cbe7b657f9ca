// The second half of the entry point: once the data file's document element
// is known to be "mame", "softwarelist" or "softwarelists", builds the data
// model and the rebuilder over it, runs the rebuild and tears both down.
#pragma once

#include <memory>

#include <pugixml.hpp>

#include "app/CommandLineOptions.h"
#include "app/ExitCode.h"
#include "app/Settings.h"

// Runs the rebuild for the loaded document with the given options and
// settings. The document is owned by the caller and outlives everything made
// here; the 7-Zip library is still loaded. Returns the process exit code:
// Success for a run that did everything; Failure for an invalid filter or an
// exception that stopped the run (logged); NotStarted when the temporary
// folder cannot be made, the folders are refused or another run holds them;
// WriteFailures when the run ended with files it could not write, back up or
// remove. Exceptions it does not handle reach the caller. Main thread only.
ExitCode runHandOver(const CommandLineOptions& options, pugi::xml_document& document,
                     std::shared_ptr<Settings> settings);
