#include "rebuilder/SourceLedger.h"

std::string SourceLedger::sourceOf(const MatchRecord& record) {
  return pathKey(record.sourceArchivePath.empty() ? record.sourceEntryPath : record.sourceArchivePath);
}

void SourceLedger::reset(const std::vector<MatchRecord>& records) {
  std::lock_guard lock(mutex_);
  records_ = &records;
  sources_.clear();
  settled_.assign(records.size(), false);
  for (std::uint64_t position = 0; position < records.size(); ++position) {
    Source& source = sources_[sourceOf(records[position])];
    source.positions.push_back(position);
    ++source.pending;
  }
}

std::optional<std::vector<std::uint64_t>> SourceLedger::settle(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  if (records_ == nullptr || position >= settled_.size() || settled_[position]) return std::nullopt;
  settled_[position] = true;
  Source& source = sources_.at(sourceOf((*records_)[position]));
  if (--source.pending != 0) return std::nullopt;
  return source.positions;
}
