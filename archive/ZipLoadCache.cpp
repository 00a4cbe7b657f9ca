#include "archive/ZipLoadCache.h"

#include "archive/ZipReaderPool.h"

ZipLoadCache::ZipLoadCache(std::filesystem::path archive) : archive_(std::move(archive)), load_(newZipLoadId()) {}

ZipLoadCache::~ZipLoadCache() { dropZipReaders(load_); }

ZipLoadCache::Facts ZipLoadCache::facts(std::uint64_t position) const {
  std::lock_guard lock(mutex_);
  const auto found = facts_.find(position);
  return found == facts_.end() ? Facts{} : found->second;
}

void ZipLoadCache::recordData(std::uint64_t position, Soundness soundness, const std::string& sha1) {
  std::lock_guard lock(mutex_);
  Facts& facts = facts_[position];
  facts.soundness = soundness;
  if (soundness == Soundness::Sound) facts.sha1 = sha1;
}

void ZipLoadCache::recordStoredSha1(std::uint64_t position, const std::string& sha1) {
  std::lock_guard lock(mutex_);
  facts_[position].storedSha1 = sha1;
}
