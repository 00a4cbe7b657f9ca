// Making archives by name and opening unknown files by their first bytes.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "archive/Archive.h"
#include "archive/ArchiveEntry.h"

// An archive object for the path chosen by its extension (".zip", ".7z",
// ".rar"); empty for any other. Reads nothing.
std::shared_ptr<Archive> createArchive(const std::filesystem::path& file);

// Opens a file by its first four bytes. A container that loads is returned
// and its entries replace `entries`; anything else returns empty and
// `entries` becomes one plain-file or CHD entry. A later volume of an
// older-format rar set returns empty and leaves `entries` untouched.
// Thread-safe: always makes new objects.
std::shared_ptr<Archive> openArchiveOrEntry(const std::filesystem::path& file,
                                            std::vector<std::shared_ptr<ArchiveEntry>>& entries);
