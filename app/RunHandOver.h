// The second half of the entry point: once the data file's document element
// is known to be "mame", "softwarelist" or "softwarelists", builds the data
// model and the rebuilder over it, runs the rebuild and tears the rebuilder
// down, handing the model and the tables built from it to the caller.
#pragma once

#include <memory>
#include <vector>

#include <pugixml.hpp>

#include "app/CommandLineOptions.h"
#include "app/ExitCode.h"
#include "base/Settings.h"

// What a run leaves behind that nothing reads any more: the data model and
// the views and wanted-file tables built from it. They are millions of small
// objects; a caller that ends the process next need not free them.
using RunLeftovers = std::vector<std::shared_ptr<void>>;

// Runs the rebuild for the loaded document with the given options and
// settings. The document is owned by the caller and outlives everything made
// here, the leftovers included; the 7-Zip library is still loaded. The data
// model and, after a run, the tables built from it are moved to `leftovers`
// instead of being freed. Returns the process exit code:
// Success for a run that did everything; Failure for an invalid filter or an
// exception that stopped the run (logged); NotStarted when the temporary
// folder cannot be made, the folders are refused or another run holds them;
// WriteFailures when the run ended with files it could not write, back up or
// remove. Exceptions it does not handle reach the caller. Main thread only.
ExitCode runHandOver(const CommandLineOptions& options, pugi::xml_document& document,
                     std::shared_ptr<Settings> settings, RunLeftovers& leftovers);
