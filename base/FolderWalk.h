// One depth-first walk of a folder tree, in the order the listing gives
// (a folder's entries, then the first subfolder's tree, then the next), for
// every walk of the program; what it does at each entry is the caller's.
#pragma once

#include <filesystem>
#include <functional>

// What the walk does after visiting an entry.
enum class WalkStep {
  Next,     // goes on with the next entry
  Descend,  // walks the entry (a folder) too, after the folder it is in
  Stop,     // ends the whole walk
};

// Visits every entry under folder. A folder that cannot be read (the top
// one included) is handed to unreadable and passed over; the walk goes on
// with the rest. Never throws but what visit or unreadable throw.
void walkFolder(const std::filesystem::path& folder,
                const std::function<WalkStep(const std::filesystem::directory_entry&)>& visit,
                const std::function<void(const std::filesystem::path&)>& unreadable);
