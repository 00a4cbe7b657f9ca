// The wanted-file maps: what every set wants, by CRC-32, SHA-1 and size.
#include "rebuilder/WantedItems.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "base/TextHelpers.h"
#include "base/WorkerPool.h"
#include "model/MachineView.h"
#include "rebuilder/SetSteps.h"

namespace {

// Whether a rom's "crc" text can be read as a CRC-32: one to eight
// hexadecimal digits.
bool isCrcText(const std::string& text) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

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

namespace {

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
constexpr std::size_t kSetsOnOneThread = 512;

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
  for (const auto& entry : taken.byCrc) {
    const auto& targets = entry.second;
    const auto differs = [&](const MatchTarget& target) { return target.sha1 != targets.front().sha1; };
    if (std::any_of(targets.begin(), targets.end(), differs)) taken.needSha1.push_back(entry.first);
  }
}

}  // namespace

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
  // A few sets are taken on this thread: starting threads would cost more.
  std::optional<WorkerPool> pool;
  if (sets.size() > kSetsOnOneThread) {
    pool.emplace(std::min<std::size_t>(kCrcShards, std::max(1u, std::thread::hardware_concurrency())));
  }
  const auto forEachShard = [&](const std::function<void(std::size_t)>& step) {
    if (pool) {
      pool->run(kCrcShards, step);
    } else {
      for (std::size_t shard = 0; shard < kCrcShards; ++shard) step(shard);
    }
  };
  // A block at a time, and each block's items go once every shard has taken
  // its targets: the targets are never held twice over for long.
  for (std::size_t begin = 0; begin < sets.size(); begin += kSetsPerBlock) {
    const std::size_t end = std::min(sets.size(), begin + kSetsPerBlock);
    forEachShard([&](std::size_t shard) { takeShard(shards[shard], sets, begin, end, shard); });
    for (std::size_t i = begin; i < end; ++i) decltype(sets[i]->roms)().swap(sets[i]->roms);
  }
  forEachShard([&](std::size_t shard) { finishShard(shards[shard]); });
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

void Rebuilder::buildWantedMaps(const ViewMap& views) {
  // Each set's items are read on all cores; they enter the maps in the
  // map's order, as one thread would have entered them.
  const std::vector<const ViewMap::value_type*> order = set_steps::inMapOrder(views);
  std::vector<WantedItems> wanted(order.size());
  set_steps::FirstFailure failure;
  set_steps::forEachSet(order.size(), {{failure, [&](std::size_t i) { wanted[i] = wantedItemsOf(order[i]->second); }}});
  std::vector<WantedItems*> sets;
  sets.reserve(wanted.size());
  for (std::size_t i = 0; i < failure.setsBefore(wanted.size()); ++i) sets.push_back(&wanted[i]);
  fillWantedMaps(*this, sets);
  if (failure.failed()) throw std::runtime_error(failure.what());
}
