#include "rebuilder/SourceLedger.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// A key of the file a path resolves to, or nothing when it can't be read.
std::optional<std::string> fileKey(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

PathKeyMap<std::string> SourceLedger::linkedFiles(const std::vector<fs::directory_entry>& files) {
  PathKeyMap<std::string> linked;
  std::set<std::string> targets;
  for (const auto& file : files) {
    std::error_code ec;
    if (!file.is_symlink(ec)) continue;
    if (const auto key = fileKey(file.path())) {
      linked.emplace(pathKey(file.path().native()), *key);
      targets.insert(*key);
    }
  }
  if (targets.empty()) return linked;
  for (const auto& file : files) {
    std::error_code ec;
    if (file.is_symlink(ec)) continue;
    const auto key = fileKey(file.path());
    if (key && targets.count(*key)) linked.emplace(pathKey(file.path().native()), *key);
  }
  return linked;
}

std::string SourceLedger::sourceOf(const MatchRecord& record) {
  return pathKey(record.sourceArchivePath.empty() ? record.sourceEntryPath : record.sourceArchivePath);
}

void SourceLedger::reset(const std::vector<MatchRecord>& records, const PathKeyMap<std::string>& linked) {
  std::lock_guard lock(mutex_);
  records_ = &records;
  linked_ = linked;
  sources_.clear();
  settled_.assign(records.size(), false);
  for (std::uint64_t position = 0; position < records.size(); ++position) {
    Source& source = sources_[accountOf(sourceOf(records[position]))];
    source.positions.push_back(position);
    ++source.pending;
  }
}

std::optional<std::vector<std::uint64_t>> SourceLedger::settle(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (records_ == nullptr || position >= settled_.size() || settled_[position]) return std::nullopt;
  settled_[position] = true;
  Source& source = sources_.at(accountOf(sourceOf((*records_)[position])));
  if (--source.pending != 0) return std::nullopt;
  return source.positions;
}

bool SourceLedger::isShared(const std::string& source) const { return linked_.count(source) > 0; }

std::string SourceLedger::accountOf(const std::string& source) const {
  const auto it = linked_.find(source);
  // A file key holds no '/', so it never equals a path's key.
  return it == linked_.end() ? source : it->second;
}
