#include "base/TemporaryArea.h"

#include <stdlib.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex areaMutex;
fs::path& area() {
  static fs::path folder;
  return folder;
}

}  // namespace

void setTemporaryArea(fs::path folder) {
  std::lock_guard lock(areaMutex);
  area() = std::move(folder);
}

fs::path temporaryArea() {
  {
    std::lock_guard lock(areaMutex);
    if (!area().empty()) return area();
  }
  return fs::temp_directory_path();
}

fs::path makeTemporaryFolder(const std::string& prefix) {
  std::string name = (temporaryArea() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    throw fs::filesystem_error("create_directories", fs::path(name), std::error_code(errno, std::generic_category()));
  return fs::path(name);
}
