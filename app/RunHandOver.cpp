#include "app/RunHandOver.h"

// Until the data model and the rebuild engine exist, a supported data file
// ends the run successfully right after its kind was recognised.
int runHandOver(const CommandLineOptions&, pugi::xml_document&, std::shared_ptr<Settings>) { return 0; }
