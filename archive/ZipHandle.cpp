#include "archive/ZipHandle.h"

#include <cstdio>
#include <memory>

#include "archive/Archive.h"

namespace fs = std::filesystem;

ZipHandle::ZipHandle(const fs::path& path, Mode mode) {
  int error = 0;
  const int flags = mode == Mode::ReadOnly ? ZIP_RDONLY : mode == Mode::Create ? ZIP_CREATE : 0;
  zip_ = zip_open(path.c_str(), flags, &error);
  if (zip_ == nullptr) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    std::string text = zip_error_strerror(&details);
    zip_error_fini(&details);
    throw ZipError(text);
  }
}

ZipHandle::~ZipHandle() { discard(); }

void ZipHandle::close() {
  if (zip_ == nullptr) return;
  if (zip_close(zip_) != 0) throw ZipError(errorText());
  zip_ = nullptr;
}

void ZipHandle::discard() {
  if (zip_ == nullptr) return;
  zip_discard(zip_);
  zip_ = nullptr;
}

std::vector<std::uint64_t> ZipHandle::positionsOf(const std::string& normalizedName) {
  if (!namesRead_) {
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
      if (name != nullptr) names_.emplace(normalizeEntryName(name), static_cast<std::uint64_t>(i));
    }
    namesRead_ = true;
  }
  std::vector<std::uint64_t> positions;
  const auto [first, last] = names_.equal_range(normalizedName);
  for (auto it = first; it != last; ++it) positions.push_back(it->second);
  return positions;
}

std::string ZipHandle::errorText() const { return zip_ == nullptr ? std::string() : zip_strerror(zip_); }

void createEmptyZip(const fs::path& path) {
  // The end-of-central-directory record of an archive without entries.
  static constexpr unsigned char record[22] = {0x50, 0x4b, 0x05, 0x06};
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wbx"), &std::fclose);
  if (!file) throw ZipError("can't create " + path.string());
  const bool written = std::fwrite(record, 1, sizeof record, file.get()) == sizeof record;
  if (!written || std::fclose(file.release()) != 0) {
    std::error_code ignored;
    fs::remove(path, ignored);
    throw ZipError("can't write " + path.string());
  }
}
