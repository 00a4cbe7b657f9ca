// Delete mode's account of the sources of the records being written: for
// each source (a source archive, or a loose file) the records it serves,
// and how many of them are still to be written. A source is settled when
// the last of its records has been dealt with, written or not; only then
// may delete mode look at it, so that a source is never removed while one
// of its records is still to be written, whatever order the writers take.
//
// A symbolic link in the source and the file it points to are one file:
// their records share one account, so neither is moved or removed while
// the other still has a record to write.
//
// Thread-safe: settle() may be called from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/PathKey.h"
#include "rebuilder/MatchRecord.h"

class SourceLedger {
 public:
  // The source of a record: its archive, or the loose file itself.
  static std::string sourceOf(const MatchRecord& record);

  // The listed files that are one file under two or more names through
  // symbolic links: their keys (pathKey) to a key of the file they share.
  // Costs a stat of every listed file only when some of them are links.
  static PathKeyMap<std::string> linkedFiles(const std::vector<std::filesystem::directory_entry>& files);

  // Starts an account of the records of this list (positions in it);
  // linked is what linkedFiles() found (nothing: no source is a link).
  void reset(const std::vector<MatchRecord>& records, const PathKeyMap<std::string>& linked = {});
  // Whether this source (a key of sourceOf) shares its file with another
  // source, so that moving it would take the file from under the other.
  bool isShared(const std::string& source) const;
  // The key of the account of a source: the same for linked names.
  std::string accountOf(const std::string& source) const;
  // Whether the account was made for this list (the same vector).
  bool covers(const std::vector<MatchRecord>& records) const { return records_ == &records; }

  // Notes that the record at that position has been dealt with. Returns the
  // positions of every record of its source when it was the last one of
  // them, else nothing. A position dealt with before, or one the account
  // does not know, returns nothing.
  std::optional<std::vector<std::uint64_t>> settle(std::uint64_t position);

 private:
  struct Source {
    std::vector<std::uint64_t> positions;
    std::size_t pending = 0;
  };

  std::mutex mutex_;
  const std::vector<MatchRecord>* records_ = nullptr;
  PathKeyMap<Source> sources_;
  std::vector<bool> settled_;
  PathKeyMap<std::string> linked_;
};
