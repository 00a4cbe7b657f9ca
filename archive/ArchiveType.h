// Kind codes shared by entries, extensions and the destination format.
#pragma once

#include <filesystem>
#include <string>

namespace ArchiveType {
constexpr int File = 1;      // a plain file on disk
constexpr int Chd = 2;       // a CHD disk image
constexpr int Zip = 3;       // a zip archive or one of its entries
constexpr int Rar = 4;       // a rar archive (either generation) or one of its entries
constexpr int SevenZip = 5;  // a 7z archive, or an entry of any other archive read through 7-Zip
constexpr int None = 6;      // destination format only: plain files in folders
}  // namespace ArchiveType

// The kind of a file by its lower-cased extension: ".7z" 5, ".rar" 4,
// ".zip" 3, ".chd" 2, anything else 1.
int getArchiveType(const std::filesystem::path& file);

// ".chd", ".zip", ".rar" or ".7z" for codes 2 to 5; empty for any other.
std::string getArchiveExtension(int type);
