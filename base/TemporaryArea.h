// The folder under which the program makes every temporary folder of its
// own: the run's temporary area once the engine has set it, the system's
// temporary folder before. Thread-safe: the place is guarded by a mutex of
// its own, so that workers may ask while the run sets it.
#pragma once

#include <filesystem>
#include <string>

// Makes `folder` the temporary area from now on; an empty path goes back to
// the system's temporary folder. Touches no file.
void setTemporaryArea(std::filesystem::path folder);

// The temporary area: the folder last set, else the system's temporary
// folder (asked anew at every call, so TMPDIR holds until an area is set).
// Throws std::filesystem::filesystem_error when no area was set and the
// system's temporary folder cannot be found.
std::filesystem::path temporaryArea();

// Makes a fresh, empty folder inside the temporary area whose name starts
// with `prefix`. Throws std::filesystem::filesystem_error
// ("create_directories") when it cannot be made; the area itself is never
// made here.
std::filesystem::path makeTemporaryFolder(const std::string& prefix);
