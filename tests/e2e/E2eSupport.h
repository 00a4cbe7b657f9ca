// Scaffolding of the end-to-end tests: a collection of generated roms with a
// data file written for it, source archives made with independent tools
// (Python's zipfile, 7zz, chdman), runs of the real binary in a temporary
// folder and listings of what a destination holds, entry by entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "TestSupport.h"

namespace e2e {

using testing_support::crcOf;
using testing_support::make7z;
using testing_support::makeChd;
using testing_support::makeZip;
using testing_support::mameXml;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::romXml;
using testing_support::runCommand;
using testing_support::sha1Of;
using testing_support::sha1sOf;
using testing_support::shellQuote;
using testing_support::writeFile;

// What one file or archive entry holds, as the tests compare it.
struct EntryInfo {
  std::uint64_t size = 0;
  std::string crc;  // 8 lower-case hexadecimal digits
  bool operator==(const EntryInfo& other) const { return size == other.size && crc == other.crc; }
  friend void PrintTo(const EntryInfo& value, std::ostream* out) { *out << value.size << " " << value.crc; }
};
using Listing = std::map<std::string, EntryInfo>;

EntryInfo infoOf(const std::string& bytes);

// The entries of a zip (Python's zipfile) or 7z (7zz -slt) archive by name.
Listing listZip(const std::filesystem::path& zip);
Listing list7z(const std::filesystem::path& archive);
// Every regular file under folder by its path relative to folder ('/'-separated).
Listing listFiles(const std::filesystem::path& folder);
// Every file under folder, with zip and 7z archives opened: an entry of
// sub/set.zip is listed as "sub/set.zip/entry".
Listing listDestination(const std::filesystem::path& folder);
// One line per entry ("name size crc"), for failure messages.
std::string describe(const Listing& listing);

// A run of the real binary in its own folder (the settings file lands there)
// with a source, a destination and a data file beside them.
class E2eTest : public ::testing::Test {
 protected:
  E2eTest();
  ~E2eTest() override;

  // Writes the data file.
  void writeDat(const std::string& xml);
  // Runs rebuilder -x dat -i source -o destination plus the extra options;
  // the log level is trace unless extra options set one.
  testing_support::CommandResult run(const std::vector<std::string>& extra);
  // The shell command line of such a run (TMPDIR set to tmp).
  std::string commandLine(const std::vector<std::string>& extra) const;
  // Whether a "_rebuilder_" folder is left under tmp.
  bool temporaryFilesLeft() const;

  testing_support::TempDir temp;
  std::filesystem::path source;
  std::filesystem::path destination;
  std::filesystem::path dat;
  std::filesystem::path tmp;  // the runs' temporary base folders go here
};

// How often part occurs in text.
std::size_t countOf(const std::string& text, const std::string& part);

// The first characters of the name of every temporary file the program
// makes beside the files it writes.
inline constexpr const char* kTemporaryPrefix = ".rebuilder-tmp-";
bool hasTemporaryName(const std::filesystem::path& path);

// The names of a zip's entries in the order of its central directory, two
// entries of one name included.
std::vector<std::string> zipEntryNames(const std::filesystem::path& zip);
// Every zip and 7z archive under path (or path itself), temporary names
// passed over, read through in full by independent tools: Python's zipfile
// checks every entry's CRC-32 and size, 7zz t tests a 7z. One line per
// archive that fails; empty when all are sound.
std::string archiveFaults(const std::filesystem::path& path);
// A destination's listing (listDestination) without what lies under
// "_backup_"; backups, when given, receives that part.
Listing listOutsideBackup(const std::filesystem::path& destination, Listing* backups = nullptr);
// Whether some entry of the listing holds the bytes.
bool holds(const Listing& listing, const std::string& bytes);
// What is wrong with a destination's backup folder: left empty, or holding
// a zip without entries; with zipsOnly also any file that is not a zip. One
// line each; empty when all is well.
std::string backupFaults(const std::filesystem::path& destination, bool zipsOnly);
// The files under folder, other than zip and 7z archives (archiveFaults
// checks those) and temporary names, whose bytes are none of the allowed
// ones: one line each; empty when there are none.
std::string unexpectedFiles(const std::filesystem::path& folder, const std::vector<std::string>& allowed);
// Spoils the data of a zip's entry (the first of that name) in the middle,
// leaving its headers and the CRC-32 they carry as they were.
void spoilZipEntry(const std::filesystem::path& zip, const std::string& name);
// Every file, folder and link under folder, one line each ("d name",
// "l name -> target", "f name size crc"), to compare a tree before and after.
std::string snapshot(const std::filesystem::path& folder);
// Paths (relative to folder) of the files under folder whose names start with
// kTemporaryPrefix.
std::vector<std::string> temporaryFiles(const std::filesystem::path& folder);

// A tmpfs of the given size ("2m") mounted on a folder for as long as the
// object lives (mounting needs root; where it is refused, mounted() is false
// and error() says why). The folder is made when missing.
class TmpfsMount {
 public:
  TmpfsMount(std::filesystem::path folder, const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Gives the mounted file system a new size; false when refused.
  bool resize(const std::string& size);

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace e2e
