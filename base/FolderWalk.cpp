#include "base/FolderWalk.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

void walkFolder(const fs::path& folder, const std::function<WalkStep(const fs::directory_entry&)>& visit,
                const std::function<void(const fs::path&)>& unreadable) {
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) {
      unreadable(current);
      continue;
    }
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      const WalkStep step = visit(*it);
      if (step == WalkStep::Stop) return;
      if (step == WalkStep::Descend) subfolders.push_back(it->path());
    }
    if (ec) unreadable(current);
    // The first subfolder is walked next.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}
