// The process-wide folder in which temporary folders and files are made: the
// system's temporary folder until a run sets its own area, so that whatever
// a run leaves there goes with the area when the run cleans up.
// Thread-safe: any thread may read it while another sets it.
#pragma once

#include <filesystem>

// Makes folder the temporary area; an empty path restores the system's
// temporary folder. The folder is not created here.
void setTemporaryArea(const std::filesystem::path& folder);

// The current temporary area: the folder last set, or the system's temporary
// folder (TMPDIR, else /tmp) when none is set; a TMPDIR that names no folder
// is returned as it is. Touches nothing but the folder's status.
std::filesystem::path temporaryArea();
