// Views of the merge mode, destination folders and the wanted-file maps.
#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"
#include "archive/Archive.h"
#include "base/ParallelRanges.h"
#include "base/WorkerPool.h"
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
    if (filter != nullptr && !passesFilter(filter, machine->getName())) continue;
    views.emplace(key, std::make_shared<View>(machine, extra...));
  }
  return views;
}

// How many views one task of the parallel steps reads.
constexpr std::size_t kViewsPerPart = 256;

// Where one set goes: its key and its folder, or the error that keeps it
// from going anywhere.
struct FolderChoice {
  std::string key;
  std::optional<fs::path> folder;
  std::string error;
};

// What one set adds to the wanted-file maps, in the order of its lists,
// and the warnings about the roms it leaves out.
struct WantedItems {
  std::vector<std::pair<std::uint32_t, MatchTarget>> roms;   // by CRC-32
  std::vector<std::pair<std::string, MatchTarget>> disks;    // by SHA-1 text
  std::vector<std::string> warnings;
};

// Both of the above for one set.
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

// The wanted roms and disks of one set. Only reads the view (and counts a
// reference to it in each target).
WantedItems wantedItemsOf(const std::shared_ptr<MachineView>& view);

// The first set (in the map's order) at which a step failed, and why; a
// step stops at the first failure, as one thread reading the sets in order
// would have. Several threads may note failures at once.
class FirstFailure {
 public:
  void note(std::size_t set, const char* what) {
    std::lock_guard lock(mutex);
    if (set >= first) return;
    first = set;
    message = what;
  }
  // How many sets come before the failure (all of them when none failed).
  std::size_t setsBefore(std::size_t count) const { return std::min(first, count); }
  bool failed() const { return first != kNone; }
  const std::string& what() const { return message; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::mutex mutex;
  std::size_t first = kNone;
  std::string message;
};

// One step of the work on every set, with where it notes its failure.
struct SetStep {
  FirstFailure& failure;
  std::function<void(std::size_t)> run;
};

// Runs every step for every set on all cores, the steps of one set one
// after the other, so that a set is read while it is at hand. A set whose
// step throws is noted in that step's failure, and the step leaves out the
// later sets of its range.
void forEachSet(std::size_t count, const std::vector<SetStep>& steps) {
  forEachRange(count, kViewsPerPart, [&](std::size_t begin, std::size_t end) {
    std::vector<bool> stopped(steps.size(), false);
    for (std::size_t i = begin; i < end; ++i) {
      for (std::size_t s = 0; s < steps.size(); ++s) {
        if (stopped[s]) continue;
        try {
          steps[s].run(i);
        } catch (const std::exception& e) {
          steps[s].failure.note(i, e.what());
          stopped[s] = true;
        }
      }
    }
  });
}

// The entries of the view map in its iteration order.
std::vector<const ViewMap::value_type*> inMapOrder(const ViewMap& views) {
  std::vector<const ViewMap::value_type*> order;
  order.reserve(views.size());
  for (const auto& entry : views) order.push_back(&entry);
  return order;
}

// Empties the wanted-file maps and fills them from the items of the sets,
// in their order, logging each set's warnings as it goes. The targets are
// moved out of the items.
void fillWantedMaps(Rebuilder& rebuilder, const std::vector<WantedItems*>& sets);

}  // namespace

namespace {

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
  const std::vector<const ViewMap::value_type*> order = inMapOrder(views);
  std::vector<SetPlan> plans(order.size());
  FirstFailure folderFailure;
  FirstFailure wantedFailure;
  forEachSet(order.size(),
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

namespace {

WantedItems wantedItemsOf(const std::shared_ptr<MachineView>& set) {
  const MachineView& view = *set;
  WantedItems items;
  const auto roms = view.getRoms();
  // A set holds one file per name: of two different roms under one name
  // only the first is wanted, else each would overwrite the other and the
  // run would never settle.
  std::unordered_map<std::string, std::string> contentByName;
  for (std::uint64_t i = 0; i < roms.size(); ++i) {
    const Rom& rom = *roms[i];
    std::string name = rom.getName();
    const std::string crcText = rom.getCRC();
    const std::uint64_t size = rom.getSizeValue();
    const std::string content = toLower(crcText) + "/" + std::to_string(size);
    const auto [named, first] = contentByName.emplace(name, content);
    if (!first && named->second != content) {
      items.warnings.push_back(
          fmt::format("{} has two different roms named {}, the second is skipped", view.getName(), name));
      continue;
    }
    std::uint32_t crc = 0;
    bool valid = isCrcText(crcText);
    if (valid) {
      try {
        crc = rom.getCRCValue();
      } catch (const std::exception&) {
        valid = false;
      }
    }
    if (!valid) {
      items.warnings.push_back(fmt::format("{} has an invalid crc: {}", view.getName(), name));
      continue;
    }
    items.roms.emplace_back(crc, MatchTarget(set, i, std::move(name), size, rom.getSHA1()));
  }
  const auto disks = view.getDisks();
  for (std::uint64_t j = 0; j < disks.size(); ++j) {
    std::string sha1 = disks[j]->getSHA1();
    MatchTarget target(set, j, disks[j]->getName(), 0, sha1);
    items.disks.emplace_back(std::move(sha1), std::move(target));
  }
  return items;
}

// The targets of the wanted roms whose CRC-32 falls in one shard, with the
// distinct sizes among them and the CRC-32 values that need a SHA-1.
struct CrcShard {
  std::unordered_map<std::uint32_t, std::vector<MatchTarget>> byCrc;
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint32_t> needSha1;
};

// How many shards the wanted roms are split into by CRC-32, and how many
// sets the shards take at a time.
constexpr std::size_t kCrcShards = 16;
constexpr std::size_t kSetsPerBlock = 1024;

// Moves the targets of one shard's CRC-32 values out of the sets [begin,
// end), set after set, so that each CRC-32's list keeps the sets' order.
// Other shards may read the same sets at the same time: a shard touches no
// target but its own.
void takeShard(CrcShard& taken, const std::vector<WantedItems*>& sets, std::size_t begin, std::size_t end,
               std::size_t shard) {
  for (std::size_t i = begin; i < end; ++i) {
    for (auto& [crc, target] : sets[i]->roms) {
      if (crc % kCrcShards != shard) continue;
      taken.sizes.push_back(target.size);
      taken.byCrc[crc].push_back(std::move(target));
    }
  }
}

// The distinct sizes of a shard and its CRC-32 values whose roms carry more
// than one SHA-1 text: those need the SHA-1 to tell their roms apart.
void finishShard(CrcShard& taken) {
  std::sort(taken.sizes.begin(), taken.sizes.end());
  taken.sizes.erase(std::unique(taken.sizes.begin(), taken.sizes.end()), taken.sizes.end());
  for (const auto& [crc, targets] : taken.byCrc) {
    const auto differs = [&](const MatchTarget& target) { return target.sha1 != targets.front().sha1; };
    if (std::any_of(targets.begin(), targets.end(), differs)) taken.needSha1.push_back(crc);
  }
}

void fillWantedMaps(Rebuilder& rebuilder, const std::vector<WantedItems*>& sets) {
  rebuilder.WantedByCrc.clear();
  rebuilder.WantedBySha1.clear();
  rebuilder.Sha1CheckedCrcs.clear();
  rebuilder.WantedSizes.clear();
  for (WantedItems* items : sets) {
    for (const std::string& warning : items->warnings) spdlog::warn("{}", warning);
    for (auto& [sha1, target] : items->disks) rebuilder.WantedBySha1[std::move(sha1)].push_back(std::move(target));
  }
  std::vector<CrcShard> shards(kCrcShards);
  WorkerPool pool(std::min<std::size_t>(kCrcShards, std::max(1u, std::thread::hardware_concurrency())));
  // A block at a time, and each block's items go once every shard has taken
  // its targets: the targets are never held twice over for long.
  for (std::size_t begin = 0; begin < sets.size(); begin += kSetsPerBlock) {
    const std::size_t end = std::min(sets.size(), begin + kSetsPerBlock);
    pool.run(kCrcShards, [&](std::size_t shard) { takeShard(shards[shard], sets, begin, end, shard); });
    for (std::size_t i = begin; i < end; ++i) decltype(sets[i]->roms)().swap(sets[i]->roms);
  }
  pool.run(kCrcShards, [&](std::size_t shard) { finishShard(shards[shard]); });
  std::size_t crcs = 0;
  for (const CrcShard& shard : shards) crcs += shard.byCrc.size();
  rebuilder.WantedByCrc.reserve(crcs);
  std::vector<std::uint64_t> sizes;
  for (CrcShard& shard : shards) {
    rebuilder.WantedByCrc.merge(shard.byCrc);
    sizes.insert(sizes.end(), shard.sizes.begin(), shard.sizes.end());
    rebuilder.Sha1CheckedCrcs.insert(shard.needSha1.begin(), shard.needSha1.end());
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  rebuilder.WantedSizes.insert(sizes.begin(), sizes.end());
}

}  // namespace

void Rebuilder::buildWantedMaps(const ViewMap& views) {
  // Each set's items are read on all cores; they enter the maps in the
  // map's order, as one thread would have entered them.
  const std::vector<const ViewMap::value_type*> order = inMapOrder(views);
  std::vector<WantedItems> wanted(order.size());
  FirstFailure failure;
  forEachSet(order.size(), {{failure, [&](std::size_t i) { wanted[i] = wantedItemsOf(order[i]->second); }}});
  std::vector<WantedItems*> sets;
  sets.reserve(wanted.size());
  for (std::size_t i = 0; i < failure.setsBefore(wanted.size()); ++i) sets.push_back(&wanted[i]);
  fillWantedMaps(*this, sets);
  if (failure.failed()) throw std::runtime_error(failure.what());
}
