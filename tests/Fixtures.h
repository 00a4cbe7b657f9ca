// Fixtures made with tools independent of the program: hashes from zlib and
// sha1sum, zips from Python's zipfile, 7z archives from 7zz, CHD images from
// chdman, and small data files that want given bytes.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// CRC-32 as 8 lower-case hexadecimal digits (zlib) and SHA-1 as 40 (sha1sum).
std::string crcOf(const std::string& bytes);
std::string sha1Of(const std::string& bytes);
// The SHA-1s of many byte strings with one run of sha1sum, in their order.
std::vector<std::string> sha1sOf(const std::vector<std::string>& contents);
// The same of a file's bytes; both throw when the file can't be read.
std::string crcOfFile(const std::filesystem::path& file);
std::string sha1OfFile(const std::filesystem::path& file);

struct Hashes {
  std::string crc;   // 8 lower-case hexadecimal digits
  std::string sha1;  // 40 lower-case hexadecimal digits
};
// Both hashes of some bytes.
Hashes hashesOf(const std::string& bytes);

// A "rom" element wanting the bytes: name, size, crc, sha1 and extra
// attributes (merge=..., bios=...).
std::string romXml(const std::string& name, const std::string& bytes, const std::string& extra = "");
// A data file of a standard list from the text of its machine elements.
std::string mameXml(const std::string& machines);

// Writes a zip of (name in archive, contents), making its folder.
void makeZip(const std::filesystem::path& zip, const std::vector<std::pair<std::string, std::string>>& files);
// Writes a zip of (name in archive, file on disk).
void makeZipOfFiles(const std::filesystem::path& zip,
                    const std::vector<std::pair<std::string, std::filesystem::path>>& files);
// Writes a solid 7z of (name in archive, contents), making its folder.
void make7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files);
// Makes a real CHD image of the bytes, making its folder; returns the SHA-1
// that its header carries.
std::string makeChd(const std::filesystem::path& chd, const std::string& bytes);

}  // namespace testing_support
