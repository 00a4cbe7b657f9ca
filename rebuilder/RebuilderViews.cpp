// Views of the merge mode and destination folders, and the preparing of a
// run that builds them and the wanted-file maps.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "archive/Archive.h"
#include "base/TextHelpers.h"
#include "model/MachineView.h"
#include "model/ViewMerged.h"
#include "model/ViewSplit.h"
#include "model/ViewStandAlone.h"
#include "rebuilder/Rebuilder.h"
#include "rebuilder/SetSteps.h"
#include "rebuilder/WantedItems.h"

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
    if (filter != nullptr && !passesFilter(filter, machine->getName())) continue;
    views.emplace(key, std::make_shared<View>(machine, extra...));
  }
  return views;
}

// Where one set goes: its key and its folder, or the error that keeps it
// from going anywhere.
struct FolderChoice {
  std::string key;
  std::optional<fs::path> folder;
  std::string error;
};

// Where one set goes and what it wants.
struct SetPlan {
  FolderChoice folder;
  WantedItems wanted;
};

// A folder that chooseFolder worked out on this thread: the destination and
// its normal form, and the folder for one text of the pattern with whether
// it lies inside the destination.
struct FolderMemo {
  fs::path destination;
  fs::path normalDestination;
  std::string text;
  fs::path folder;
  bool inside = false;
  bool known = false;
};

// The destination folder of one set under the pattern, or why it has none.
// Only reads the rebuilder's settings and tables, so several threads may
// run it at once.
FolderChoice chooseFolder(const Rebuilder& rebuilder, const MachineView& view);

// Records a chosen folder in DestinationFolders (a key already there keeps
// its folder), or logs why the set has none.
void recordFolder(Rebuilder& rebuilder, FolderChoice choice) {
  if (!choice.folder) {
    spdlog::error("{}", choice.error);
    return;
  }
  rebuilder.DestinationFolders.emplace(std::move(choice.key), std::move(*choice.folder));
}

// isInsideFolder for paths already in normalFolder's form.
bool isInsideNormal(const fs::path& base, const fs::path& inner, bool allowEqual) {
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    if (i == inner.end() || *i != *b) return false;
  }
  return i != inner.end() || allowEqual;
}

}  // namespace

bool Rebuilder::isInsideFolder(const fs::path& folder, const fs::path& path, bool allowEqual) {
  return isInsideNormal(normalFolder(folder), normalFolder(path), allowEqual);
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

  // Every set's folder and wanted items are worked out on all cores, then
  // recorded in the map's order, as one thread would. Each of the two steps
  // stops at its first failure, as when each had a thread of its own.
  const std::vector<const ViewMap::value_type*> order = set_steps::inMapOrder(views);
  std::vector<SetPlan> plans(order.size());
  set_steps::FirstFailure folderFailure;
  set_steps::FirstFailure wantedFailure;
  set_steps::forEachSet(order.size(),
             {{folderFailure, [&](std::size_t i) { plans[i].folder = chooseFolder(*this, *order[i]->second); }},
              {wantedFailure, [&](std::size_t i) { plans[i].wanted = wantedItemsOf(order[i]->second); }}});
  try {
    DestinationFolders.clear();
    const std::size_t chosen = folderFailure.setsBefore(plans.size());
    for (std::size_t i = 0; i < chosen; ++i) recordFolder(*this, std::move(plans[i].folder));
    if (folderFailure.failed()) throw std::runtime_error(folderFailure.what());
  } catch (const std::exception& e) {
    spdlog::error("can't build destination folders: {}", e.what());
  }
  try {
    std::vector<WantedItems*> sets;
    sets.reserve(plans.size());
    for (std::size_t i = 0; i < wantedFailure.setsBefore(plans.size()); ++i) sets.push_back(&plans[i].wanted);
    fillWantedMaps(*this, sets);
    if (wantedFailure.failed()) throw std::runtime_error(wantedFailure.what());
  } catch (const std::exception& e) {
    spdlog::error("can't build the wanted-file maps: {}", e.what());
  }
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
  recordFolder(*this, chooseFolder(*this, *view));
}

namespace {

FolderChoice chooseFolder(const Rebuilder& rebuilder, const MachineView& view) {
  const std::string name = view.getName();
  FolderChoice choice;
  choice.key = view.getKeyPrefix() + name;
  const fs::path& destination = rebuilder.destination;

  // The type name of a set that is no bios and has none.
  const auto deviceOrDefaultType = [&] {
    if (view.isDevice()) return rebuilder.typeNameDevice;
    if (view.isMechanical()) return rebuilder.typeNameMechanical;
    return rebuilder.typeNameDefault;
  };

  std::string text = rebuilder.pattern;
  if (!text.empty()) {
    for (const Placeholder& placeholder : rebuilder.placeholders) {
      std::string value;
      switch (placeholder.kind) {
        case PlaceholderKind::Year:
          value = view.getYear();
          if (value.empty()) value = "-";
          break;
        case PlaceholderKind::Manufacturer:
          value = view.getManufacturer();
          if (value.empty()) value = "-";
          break;
        case PlaceholderKind::Type:
          value = view.isBios() ? rebuilder.typeNameBios : deviceOrDefaultType();
          break;
        case PlaceholderKind::BiosSplit: {
          const auto bios = view.hasBios() ? view.getBios() : nullptr;
          if (view.isBios()) {
            value = rebuilder.typeNameBiosSplit + name;
          } else if (bios) {
            value = rebuilder.typeNameBiosSplit + bios->getName();
          } else {
            value = deviceOrDefaultType();
          }
          break;
        }
        case PlaceholderKind::SoftList:
          value = view.getListName();
          break;
        case PlaceholderKind::Bios: {
          const auto bios = view.hasBios() ? view.getBios() : nullptr;
          if (view.isBios()) {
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
      text = replaceAll(text, placeholder.text, replaceRuns(value, rebuilder.fileNameCleaner, "_"));
    }
  }

  // Most sets share their folder with the set before them (all of them when
  // there is no pattern): what was worked out for that folder is reused
  // while the destination and the folder's text stay the same.
  thread_local FolderMemo memo;
  if (!memo.known || memo.destination.native() != destination.native()) {
    memo.destination = destination;
    memo.normalDestination = normalFolder(destination);
    memo.known = false;
  }
  if (!memo.known || memo.text != text) {
    memo.text = text;
    memo.folder = text.empty() ? destination / "" : destination / text;
    memo.inside = isInsideNormal(memo.normalDestination, normalFolder(memo.folder), true);
    memo.known = true;
  }
  const fs::path& folder = memo.folder;
  if (!memo.inside) {
    choice.error = fmt::format("{} leads outside the destination, skipped", folder.string());
    return choice;
  }
  // The set's container or folder, as the name will be stored: '\' is a
  // separator too.
  const std::string stored = normalizeEntryName(name);
  if (!isInsideNormal(memo.normalDestination, normalFolder(folder / stored), false)) {
    choice.error = fmt::format("{} leads outside the destination, skipped", (folder / name).string());
    return choice;
  }
  if (!Rebuilder::isValidFileName(stored)) {
    choice.error = fmt::format("{} is no valid name, skipped", (folder / name).string());
    return choice;
  }
  choice.folder = folder;
  return choice;
}

}  // namespace

fs::path Rebuilder::getDestinationFolder(const std::shared_ptr<MachineView>& view) const {
  const auto found = DestinationFolders.find(view->getKeyPrefix() + view->getName());
  return found == DestinationFolders.end() ? fs::path() : found->second;
}

