// Copying a file's bytes into a new file, with every error reported: a
// copy that does not end with all the source's bytes written fails, so that
// a full disk never passes for a complete copy.
#pragma once

#include <filesystem>

#include "base/StagedFile.h"

// Makes `to` (which must not exist yet) a copy of `from`'s bytes, with its
// permission bits, taken to disk as `durability` asks before it is closed
// (then committed with StagedFile::Durability::Ready). Throws
// std::filesystem::filesystem_error when anything fails, the copy coming out
// shorter than the source included; what was made of `to` is left for the
// caller to remove (a StagedFile does).
void copyFileContents(const std::filesystem::path& from, const std::filesystem::path& to,
                      StagedFile::Durability durability = StagedFile::Durability::Ready);
