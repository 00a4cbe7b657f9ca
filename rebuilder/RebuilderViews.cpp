// Views of the merge mode, destination folders and the wanted-file maps.
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"
#include "archive/Archive.h"
#include "model/MachineView.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"
#include "rebuilder/Rebuilder.h"

namespace fs = std::filesystem;

namespace {

// The first character (code point) of a UTF-8 text; a byte that starts no
// valid sequence counts as one character.
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
  }
  if (length > text.size()) length = 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return text.substr(0, 1);
  }
  return text.substr(0, length);
}

// Whether a rom's "crc" text can be read as a CRC-32: one to eight
// hexadecimal digits.
bool isCrcText(const std::string& text) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Lexically normal form without a trailing empty element.
fs::path normalFolder(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Whether the machine's whole name passes the filter; none lets every name
// through.
bool passesFilter(const FilterExpression* filter, const std::string& name) {
  if (filter == nullptr) return true;
  switch (filter->match(name)) {
    case FilterExpression::Result::Match: return true;
    case FilterExpression::Result::NoMatch: return false;
    case FilterExpression::Result::GaveUp: break;
  }
  spdlog::warn("filter gave up on {}", name);
  return false;
}

template <class View, class... Extra>
ViewMap buildViews(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter, bool leaveOutClones,
                   Extra... extra) {
  ViewMap views;
  for (const auto& [key, machine] : datFile->getMachines()) {
    if (leaveOutClones && machine->isClone()) continue;
    if (!passesFilter(filter, machine->getName())) continue;
    views.emplace(key, std::make_shared<View>(machine, extra...));
  }
  return views;
}

}  // namespace

bool Rebuilder::isInsideFolder(const fs::path& folder, const fs::path& path, bool allowEqual) {
  const fs::path base = normalFolder(folder);
  const fs::path inner = normalFolder(path);
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    if (i == inner.end() || *i != *b) return false;
  }
  return i != inner.end() || allowEqual;
}

bool Rebuilder::isValidFileName(const std::string& storedName) {
  if (storedName.empty() || storedName.back() == '/') return false;
  const std::size_t cut = storedName.rfind('/');
  const std::string last = cut == std::string::npos ? storedName : storedName.substr(cut + 1);
  return last != "." && last != "..";
}

void Rebuilder::buildPlaceholders() {
  static const std::pair<PlaceholderKind, const char*> table[] = {
      {PlaceholderKind::Year, "#YEAR#"},           {PlaceholderKind::Manufacturer, "#MANUFACTURER#"},
      {PlaceholderKind::Type, "#TYPE#"},           {PlaceholderKind::BiosSplit, "#BIOSSPLIT#"},
      {PlaceholderKind::SoftList, "#SOFTLIST#"},   {PlaceholderKind::Bios, "#BIOS#"},
      {PlaceholderKind::FirstChar, "#FIRSTCHAR#"},
  };
  placeholders.clear();
  for (const auto& [kind, text] : table) {
    placeholders.push_back(Placeholder{kind, text});
  }
}

bool Rebuilder::prepareViews() {
  const char* modeWord = "unknown";
  switch (mergeMode) {
    case MergeMode::Split: modeWord = "split"; break;
    case MergeMode::Full: modeWord = "full"; break;
    case MergeMode::StandAlone: modeWord = "standalone"; break;
  }
  spdlog::info("building {} view, rebuilder map and destination patterns", modeWord);

  std::optional<FilterExpression> expression;
  if (!filter.empty()) {
    std::string error;
    expression = FilterExpression::compile(filter, error);
    if (!expression) {
      spdlog::error("invalid filter expression: {} ({})", filter, error);
      return false;
    }
  }

  const FilterExpression* const passing = expression ? &*expression : nullptr;
  const bool subfolders = destinationType != ArchiveType::None;
  ViewMap views;
  switch (mergeMode) {
    case MergeMode::Full: views = buildViewsMerged(datFile, passing, subfolders); break;
    case MergeMode::StandAlone: views = buildViewsStandAlone(datFile, passing, subfolders); break;
    default: views = buildViewsSplit(datFile, passing); break;
  }

  std::thread names([this, views]() {
    try {
      DestinationFolders.clear();
      for (const auto& [key, view] : views) buildDestinationPath(view);
    } catch (const std::exception& e) {
      spdlog::error("can't build destination folders: {}", e.what());
    }
  });
  std::thread wanted;
  try {
    wanted = std::thread([this, views]() {
      try {
        buildWantedMaps(views);
      } catch (const std::exception& e) {
        spdlog::error("can't build the wanted-file maps: {}", e.what());
      }
    });
  } catch (...) {
    names.join();
    throw;
  }
  names.join();
  wanted.join();
  return true;
}

ViewMap Rebuilder::buildViewsSplit(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter) {
  return buildViews<ViewSplit>(datFile, filter, false);
}

ViewMap Rebuilder::buildViewsMerged(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter,
                                    bool subfolders) {
  return buildViews<ViewMerged>(datFile, filter, true, subfolders);
}

ViewMap Rebuilder::buildViewsStandAlone(const std::shared_ptr<DatFile>& datFile, const FilterExpression* filter,
                                        bool subfolders) {
  return buildViews<ViewStandAlone>(datFile, filter, false, subfolders);
}

void Rebuilder::buildDestinationPath(const std::shared_ptr<MachineView>& view) {
  const std::string name = view->getName();
  const std::string key = view->getKeyPrefix() + name;

  // The type name of a set that is no bios and has none.
  const auto deviceOrDefaultType = [&] {
    if (view->isDevice()) return typeNameDevice;
    if (view->isMechanical()) return typeNameMechanical;
    return typeNameDefault;
  };

  std::string text = pattern;
  if (!text.empty()) {
    for (const Placeholder& placeholder : placeholders) {
      std::string value;
      switch (placeholder.kind) {
        case PlaceholderKind::Year:
          value = view->getYear();
          if (value.empty()) value = "-";
          break;
        case PlaceholderKind::Manufacturer:
          value = view->getManufacturer();
          if (value.empty()) value = "-";
          break;
        case PlaceholderKind::Type:
          value = view->isBios() ? typeNameBios : deviceOrDefaultType();
          break;
        case PlaceholderKind::BiosSplit: {
          const auto bios = view->hasBios() ? view->getBios() : nullptr;
          if (view->isBios()) {
            value = typeNameBiosSplit + name;
          } else if (bios) {
            value = typeNameBiosSplit + bios->getName();
          } else {
            value = deviceOrDefaultType();
          }
          break;
        }
        case PlaceholderKind::SoftList:
          value = view->getListName();
          break;
        case PlaceholderKind::Bios: {
          const auto bios = view->hasBios() ? view->getBios() : nullptr;
          if (view->isBios()) {
            value = name;
          } else if (bios) {
            value = bios->getName();
          } else {
            value = "-";
          }
          break;
        }
        case PlaceholderKind::FirstChar:
          value = firstCharacter(name);
          if (value.empty()) value = "-";
          break;
      }
      text = replaceAll(text, placeholder.text, replaceRuns(value, fileNameCleaner, "_"));
    }
  }

  const fs::path folder = text.empty() ? destination / "" : destination / text;
  if (!isInsideFolder(destination, folder, true)) {
    spdlog::error("{} leads outside the destination, skipped", folder.string());
    return;
  }
  // The set's container or folder, as the name will be stored: '\' is a
  // separator too.
  const std::string stored = normalizeEntryName(name);
  if (!isInsideFolder(destination, folder / stored, false)) {
    spdlog::error("{} leads outside the destination, skipped", (folder / name).string());
    return;
  }
  if (!isValidFileName(stored)) {
    spdlog::error("{} is no valid name, skipped", (folder / name).string());
    return;
  }
  DestinationFolders.emplace(key, folder);
}

fs::path Rebuilder::getDestinationFolder(const std::shared_ptr<MachineView>& view) const {
  const auto found = DestinationFolders.find(view->getKeyPrefix() + view->getName());
  return found == DestinationFolders.end() ? fs::path() : found->second;
}

void Rebuilder::buildWantedMaps(const ViewMap& views) {
  WantedByCrc.clear();
  WantedBySha1.clear();
  Sha1CheckedCrcs.clear();
  WantedSizes.clear();
  std::unordered_map<std::uint32_t, std::set<std::string>> sha1Tally;

  for (const auto& [key, view] : views) {
    const auto roms = view->getRoms();
    // A set holds one file per name: of two different roms under one name
    // only the first is wanted, else each would overwrite the other and the
    // run would never settle.
    std::unordered_map<std::string, std::string> contentByName;
    for (std::uint64_t i = 0; i < roms.size(); ++i) {
      const Rom& rom = *roms[i];
      const std::string content = toLower(rom.getCRC()) + "/" + std::to_string(rom.getSizeValue());
      const auto [named, first] = contentByName.emplace(rom.getName(), content);
      if (!first && named->second != content) {
        spdlog::warn("{} has two different roms named {}, the second is skipped", view->getName(), rom.getName());
        continue;
      }
      std::uint32_t crc = 0;
      bool valid = isCrcText(rom.getCRC());
      if (valid) {
        try {
          crc = rom.getCRCValue();
        } catch (const std::exception&) {
          valid = false;
        }
      }
      if (!valid) {
        spdlog::warn("{} has an invalid crc: {}", view->getName(), rom.getName());
        continue;
      }
      WantedSizes.insert(rom.getSizeValue());
      WantedByCrc[crc].emplace_back(view, i, rom.getName(), rom.getSizeValue(), rom.getSHA1());
      sha1Tally[crc].insert(rom.getSHA1());
    }
    const auto disks = view->getDisks();
    for (std::uint64_t j = 0; j < disks.size(); ++j) {
      WantedBySha1[disks[j]->getSHA1()].emplace_back(view, j, disks[j]->getName(), 0, disks[j]->getSHA1());
    }
  }

  for (const auto& [crc, texts] : sha1Tally) {
    if (texts.size() > 1) Sha1CheckedCrcs.insert(crc);
  }
}
