#include "model/DatFileFactory.h"

#include "model/DatFileSoftwareList.h"
#include "model/DatFileStandard.h"

std::optional<DatFileType> datFileTypeOf(std::string_view rootName) {
  if (rootName == "mame") return DatFileType::MameList;
  if (rootName == "softwarelist") return DatFileType::SoftwareList;
  if (rootName == "softwarelists") return DatFileType::SoftwareListCollection;
  return std::nullopt;
}

std::shared_ptr<DatFile> makeDatFile(pugi::xml_document& document) {
  const std::optional<DatFileType> type = datFileTypeOf(document.document_element().name());
  if (!type) return nullptr;
  switch (*type) {
    case DatFileType::SoftwareList: return std::make_shared<DatFileSoftwareList>(document);
    case DatFileType::SoftwareListCollection: return std::make_shared<DatFileSoftwareListCollection>(document);
    case DatFileType::MameList: break;
  }
  return std::make_shared<DatFileStandard>(document);
}
