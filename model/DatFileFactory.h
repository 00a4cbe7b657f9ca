// Picks the data-file class for a parsed document by its document element:
// "mame" a MAME list, "softwarelist" one software list, "softwarelists" a
// collection of them.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <pugixml.hpp>

#include "model/DatFile.h"

// The kind of data file whose document element has this name, or nothing
// for any other name.
std::optional<DatFileType> datFileTypeOf(std::string_view rootName);

// The data file for the document, not loaded yet (the caller calls load());
// nullptr when the document is of no known kind. The document must outlive
// the data file.
std::shared_ptr<DatFile> makeDatFile(pugi::xml_document& document);
