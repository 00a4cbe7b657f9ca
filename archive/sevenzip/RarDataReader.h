// The data of rar items for a 7-Zip library built without the RAR
// decompressors: the items stay as 7-Zip listed them (index, path, size,
// CRC-32), their bytes come from libarchive, and they are handed to the
// layer's extraction callback exactly as 7-Zip would hand them (stream
// request, writes, operation result), checked against the listed size and
// CRC-32; an item is decoded no further than one chunk beyond its listed
// size. Used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/sevenzip/SevenZipInterfaces.h"
#include "archive/sevenzip/SevenZipReader.h"

struct archive;
struct archive_entry;

class RarDataReader {
 public:
  // The set's files in order (first volume first) and 7-Zip's listing of it.
  RarDataReader(std::vector<std::filesystem::path> volumes, std::vector<SevenZipItem> items);

  // Delivers the listed items (an item listed twice is delivered twice) in
  // the archive's order, in test or extract mode. Returns S_OK, or the first
  // HRESULT other than S_OK that the callback returned (the run stops there).
  // An item whose data libarchive cannot give gets "data error"; fewer or
  // more bytes than listed also count as a data error, a wrong CRC-32 as a
  // CRC error.
  sevenzip::HRESULT run(const std::vector<std::uint32_t>& indices, bool test,
                        sevenzip::IArchiveExtractCallback* callback);

 private:
  // One pass over the archive for items wanted once each.
  sevenzip::HRESULT pass(const std::vector<std::uint32_t>& indices, bool test,
                         sevenzip::IArchiveExtractCallback* callback);
  // The listed items by (name key, how many items of that name before it).
  std::map<std::pair<std::string, std::size_t>, std::size_t> positionsByName() const;
  // Hands the item's bytes to stream (when there is one), setting outcome to
  // a data or CRC error where they do not agree with the listing and
  // readable to false when the archive cannot be read further. Returns the
  // first HRESULT other than S_OK that the stream returned.
  static sevenzip::HRESULT copyData(struct archive* reader, struct archive_entry* entry, const SevenZipItem& item,
                                    sevenzip::ISequentialOutStream* stream, std::int32_t& outcome, bool& readable);

  std::vector<std::filesystem::path> volumes_;
  std::vector<SevenZipItem> items_;
};
