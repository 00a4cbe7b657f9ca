// An archive opened for reading through 7-Zip's library, with format
// detection: listing of items and their properties, extraction to files and
// test runs, both through the hooks of its handler. Data of rar items that
// the library cannot decompress comes from libarchive behind the same calls.
// Holds the archive file (and every volume of a set) open while it lives.
// Used by one thread; nothing here locks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/sevenzip/SevenZipCom.h"
#include "archive/sevenzip/SevenZipHandler.h"
#include "archive/sevenzip/SevenZipStrings.h"

// One item of an archive as the listing gives it.
struct SevenZipItem {
  std::uint32_t index = 0;
  std::string path;  // the path property, else the name property
  bool isFolder = false;
  std::uint64_t size = 0;            // 0 when the archive gives none
  std::uint32_t crc = 0;             // 0 when the archive gives none
  bool hasCrc = false;
  std::optional<std::uint64_t> volumeIndex;  // set when the property is an unsigned integer
  std::optional<std::uint64_t> packSize;     // 7z: given on the first item of each solid block only
};

class SevenZipReader : public SevenZipHandler {
 public:
  // Opens the file; with an empty format name the format is detected (by
  // signature, by extension and by the handlers' own tests), otherwise only
  // the named format is tried. A ".001" set is opened through its volumes.
  // Throws SevenZipError when the library is not loaded or the file cannot
  // be opened in any format tried.
  explicit SevenZipReader(const std::filesystem::path& file, const std::string& format = {});
  ~SevenZipReader();
  SevenZipReader(const SevenZipReader&) = delete;
  SevenZipReader& operator=(const SevenZipReader&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The library's name of the format the archive was opened in ("7z", "Rar", "Rar5", ...).
  const std::string& detectedFormat() const { return format_; }
  bool isRar() const { return format_ == "Rar" || format_ == "Rar5"; }
  bool isMultiVolume() const { return multiVolume_; }
  // True when the archive says it is solid (decoding an item needs the ones before it).
  bool isSolid() const;
  // The files of the set that were opened, the given file first.
  const std::vector<std::filesystem::path>& volumes() const { return volumes_; }

  std::uint32_t itemsCount() const;
  // Every item in index order. Throws SevenZipError when a property cannot be read.
  std::vector<SevenZipItem> items() const;
  SevenZipItem item(std::uint32_t index) const;
  // Throws SevenZipError for an index not below itemsCount().
  void itemProperty(std::uint32_t index, sevenzip::PROPID id, sevenzip::PropVariant& value) const;

  // Extracts the items (sorted or not; an item listed twice is asked for
  // twice) below the output folder, each to the path the rename hook gives.
  // Throws SevenZipError: "Cannot extract items" for an empty list, "Cannot
  // extract item at the index N" for an index out of range, or the first
  // error of the run.
  void extract(const std::vector<std::uint32_t>& indices, const std::filesystem::path& outputFolder);

  // Tests the items (every item for an empty list) with nothing written;
  // the raw-data hook receives their bytes. Throws SevenZipError with the
  // first item error, or "Could not test the archive".
  void testItems(const std::vector<std::uint32_t>& indices);

  sevenzip::IInArchive* archive() const { return archive_.get(); }

 private:
  bool tryOpen(const std::string& formatName, sevenzip::ComPtr<sevenzip::IInStream> stream, bool withVolumes);
  // Runs one extraction or test through the library or, for rar data the
  // library cannot decode, through libarchive. Returns the run's HRESULT.
  sevenzip::HRESULT run(const std::vector<std::uint32_t>& indices, bool all, bool test,
                        sevenzip::IArchiveExtractCallback* callback);

  std::filesystem::path path_;
  std::string format_;
  bool multiVolume_ = false;
  std::vector<std::filesystem::path> volumes_;
  sevenzip::ComPtr<sevenzip::IInArchive> split_;  // the volume joiner of a ".001" set
  sevenzip::ComPtr<sevenzip::IInArchive> archive_;
};
