// What the entries of one zip load have learnt from their data, shared by
// every copy of those entries (and by the archive until its next load): the
// SHA-1 of the data, whether the data is sound, and the SHA-1 of the stored
// bytes. It also names the load under which read handles are kept between
// the reads of its entries (ZipReaderPool.h); they close when it goes.
// Thread-safe: each call takes the cache's own mutex for its duration only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

class ZipLoadCache {
 public:
  enum class Soundness { Unknown, Sound, Damaged };

  struct Facts {
    std::string sha1;        // of the data; empty while not known
    std::string storedSha1;  // of the stored bytes; empty while not known
    Soundness soundness = Soundness::Unknown;
  };

  explicit ZipLoadCache(std::filesystem::path archive);
  ~ZipLoadCache();
  ZipLoadCache(const ZipLoadCache&) = delete;
  ZipLoadCache& operator=(const ZipLoadCache&) = delete;

  const std::filesystem::path& archivePath() const { return archive_; }
  // The load's number for its kept read handles.
  std::uint64_t load() const { return load_; }

  // What is known of the entry at that position (nothing known: all empty).
  Facts facts(std::uint64_t position) const;
  // Records a read of the data: the digest of sound data, or that it is damaged.
  void recordData(std::uint64_t position, Soundness soundness, const std::string& sha1);
  void recordStoredSha1(std::uint64_t position, const std::string& sha1);

 private:
  std::filesystem::path archive_;
  std::uint64_t load_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Facts> facts_;
};
