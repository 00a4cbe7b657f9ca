// One file inside a container or on its own (plain file, CHD image), with
// its size and hashes. Entries handed out are copies; the copies of one
// archive load share what was learnt from the entry's data (SHA-1, a CRC-32
// computed where the listing gives none, whether the data is sound), so the
// data is read once per load however many copies ask. A new load starts
// afresh. Copies of the entries of one load may be used from different
// threads at once; one entry object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class ArchiveEntry {
 public:
  virtual ~ArchiveEntry() = default;
  // The containing archive's path; empty for a file on its own.
  virtual std::string getArchivePath() const = 0;
  // The name inside the archive, or the full path of a file on its own.
  virtual std::string getPath() const = 0;
  // Position of the entry in its container as the listing numbers it (zip:
  // central-directory position; 7-Zip: item index); 0 for a file on its own
  // and a CHD image.
  virtual std::uint64_t getIndex() const = 0;
  // From the listing; where the listing of an archive entry gives none, it
  // is computed from the entry's data on first call (0, after a message,
  // when the data cannot be read; the next call tries again).
  virtual std::uint32_t getCRC32() = 0;
  // Exactly 8 lower-case hexadecimal digits; empty for a CHD image.
  virtual std::string getCRC32String() = 0;
  virtual std::uint64_t getSize() = 0;
  // Decimal; empty for a CHD image.
  virtual std::string getSizeString() = 0;
  // 40 lower-case hexadecimal digits; empty when it cannot be had. An entry
  // that gives more bytes than its listed size has none.
  virtual std::string getSHA1() = 0;
  // Whether the entry's data reads back whole and sound: it decompresses to
  // exactly its listed size and to its listed CRC-32 (where the listing gives
  // none, nothing but the size is checked). The data is read at most once
  // per archive load: the answer is shared by the entry copies of that load
  // and with their SHA-1 and CRC-32 passes (a SHA-1 computed first answers
  // it, and the other way round). True for a readable plain file of the size
  // found when the entry was made, and for a CHD image whose header reads.
  // Logs nothing.
  virtual bool checkData() = 0;
  // SHA-1 of the entry's bytes as they are stored in the container (zip: the
  // compressed data, read without decompressing, so it can be had for an
  // entry whose data is damaged); empty for every other kind and when the
  // bytes cannot be read. Logs nothing.
  virtual std::string getStoredSHA1() = 0;
  virtual int getType() const = 0;  // an ArchiveType code
};
