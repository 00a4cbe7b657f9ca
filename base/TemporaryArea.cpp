#include "base/TemporaryArea.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace {

std::mutex areaMutex;
std::filesystem::path area;  // empty: the system's temporary folder

}  // namespace

void setTemporaryArea(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(areaMutex);
  area = folder;
}

std::filesystem::path temporaryArea() {
  {
    std::lock_guard<std::mutex> lock(areaMutex);
    if (!area.empty()) return area;
  }
  std::error_code ec;
  std::filesystem::path system = std::filesystem::temp_directory_path(ec);
  if (!ec) return system;
  // A TMPDIR that is no folder is still named, so that what fails there
  // says where.
  const char* variable = std::getenv("TMPDIR");
  return variable != nullptr && *variable != '\0' ? std::filesystem::path(variable) : std::filesystem::path("/tmp");
}
