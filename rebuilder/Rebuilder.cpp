#include "rebuilder/Rebuilder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include <spdlog/spdlog.h>

#include "base/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

// The absolute, lexically normal form of a folder, without a trailing
// separator; an empty text stays empty.
fs::path absoluteFolder(const std::string& text) {
  if (text.empty()) return {};
  fs::path folder = fs::absolute(fs::path(text)).lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

// A pseudo-random number from 0 to 32767, from a generator of the calling
// thread's own.
int nextRandom() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  thread_local std::uniform_int_distribution<int> distribution(0, 32767);
  return distribution(generator);
}

// Makes a fresh, unused folder under the system's temporary folder. Throws
// std::filesystem::filesystem_error ("create_directories") on failure, with
// the folder in which it was to be made and the reason.
fs::path makeDefaultTempBase() {
  std::error_code ec;
  fs::path parent = fs::temp_directory_path(ec);
  if (ec) {
    // The library names no folder then: the one it was given is TMPDIR's.
    const char* variable = std::getenv("TMPDIR");
    throw fs::filesystem_error("create_directories", fs::path(variable != nullptr ? variable : ""), ec);
  }
  std::string name = (parent / "rebuilder-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw fs::filesystem_error("create_directories", parent, std::error_code(errno, std::generic_category()));
  }
  return fs::path(name);
}

// Why folder cannot hold the run's temporary folders, or an empty text when
// it can: it must be an existing folder in which a folder can be made.
std::string unusableTempBase(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (status.type() == fs::file_type::not_found) return "it does not exist";
  if (ec) return ec.message();
  if (!fs::is_directory(status)) return "it is not a folder";
  std::string probe = (folder / ".rebuilder-check-XXXXXX").string();
  if (::mkdtemp(probe.data()) == nullptr) return std::error_code(errno, std::generic_category()).message();
  fs::remove(fs::path(probe), ec);
  return {};
}

// Whether inner is outer or lies inside it, judged by the folders themselves:
// every folder from inner's real path up to the root is compared with outer,
// so links, bind mounts and the spelling of the paths do not matter. False
// when inner's real path cannot be found.
bool liesWithin(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path current = fs::canonical(inner, ec);
  if (ec) return false;
  while (true) {
    if (fs::equivalent(current, outer, ec) && !ec) return true;
    if (!current.has_relative_path()) return false;
    current = current.parent_path();
  }
}

// Whether destination's text, letter case ignored, begins with source's
// (both with a trailing separator, so that "roms2" is not inside "roms").
bool textInside(const fs::path& destination, const fs::path& source) {
  const std::string sourceText = toLower((source / "").string());
  const std::string destinationText = toLower((destination / "").string());
  return destinationText.size() >= sourceText.size() &&
         destinationText.compare(0, sourceText.size(), sourceText) == 0;
}

// Checks the source folder; logs why it is refused.
bool checkSource(const fs::path& source) {
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::exists(status)) {
    spdlog::error("rebuilder source: {} does not exist", source.string());
    return false;
  }
  if (!fs::is_directory(status)) {
    spdlog::error("rebuilder source: {} is not a folder", source.string());
    return false;
  }
  return true;
}

// Checks the destination folder and creates it, with its parents, when it is
// missing; logs why it is refused.
bool prepareDestination(const fs::path& destination) {
  std::error_code ec;
  const fs::file_status status = fs::status(destination, ec);
  if (!ec && fs::exists(status)) {
    if (fs::is_directory(status)) return true;
    spdlog::error("rebuilder destination: {} is not a folder", destination.string());
    return false;
  }
  fs::create_directories(destination, ec);
  if (ec) {
    spdlog::error("rebuilder destination: {} can't be created: {}", destination.string(), ec.message());
    return false;
  }
  if (!fs::is_directory(destination, ec)) {
    spdlog::error("rebuilder destination: {} can't be created", destination.string());
    return false;
  }
  return true;
}

}  // namespace

Rebuilder::Rebuilder(std::shared_ptr<DatFile> dat, std::shared_ptr<Settings> config)
    : containerKinds{ArchiveType::Zip, ArchiveType::Rar, ArchiveType::SevenZip},
      nestedArchiveTypes{ArchiveType::Chd, ArchiveType::Zip, ArchiveType::Rar, ArchiveType::SevenZip},
      archiveSignatures{0x04034B50u, 0x6D6F434Du, 0x21726152u, 0xAFBC7A37u} {
  this->datFile = std::move(dat);
  this->settings = std::move(config);

  typeNameBios = this->settings->get("Rebuilder/TypeNames/Bios");
  typeNameDefault = this->settings->get("Rebuilder/TypeNames/Default");
  typeNameMechanical = this->settings->get("Rebuilder/TypeNames/Mechanical");
  typeNameBiosSplit = this->settings->get("Rebuilder/TypeNames/BiosSplit");
  typeNameDevice = this->settings->get("Rebuilder/TypeNames/Device");

  progressBar = std::make_shared<ProgressNIL>();
  cancelHandler = std::make_shared<CancelHandlerNIL>();

  defaultTempBase = makeDefaultTempBase();
  this->settings->set("Rebuilder/TempFolderDefault", defaultTempBase.string(), false, "");

  const std::string configured = this->settings->get("Rebuilder/TempFolder");
  if (!configured.empty()) {
    const std::string reason = unusableTempBase(fs::path(configured));
    if (!reason.empty()) {
      spdlog::warn("temporary folder {} can't be used: {}; using {}", configured, reason, defaultTempBase.string());
      this->settings->set("Rebuilder/TempFolder", "", false, "");
    }
  }
}

Rebuilder::~Rebuilder() {
  // The default base is the program's own: it goes when nothing is left in it.
  std::error_code ec;
  fs::remove(defaultTempBase, ec);
}

void Rebuilder::setPattern(const std::string& text) {
  pattern = datFile->getType() == DatFileType::SoftwareListCollection ? "#SOFTLIST#/" : "";
  std::string user = text;
  for (char& c : user) {
    if (c == '\\') c = '/';
  }
  pattern += user;
  while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
  pattern = replaceRuns(pattern, patternCleaner, "_");
}

bool Rebuilder::setFolders(const std::string& sourceText, const std::string& destinationText, bool recursiveScan) {
  recursive = recursiveScan;
  try {
    source = absoluteFolder(sourceText);
    destination = absoluteFolder(destinationText);
  } catch (const fs::filesystem_error& error) {
    spdlog::error("can't determine absolute path of input/output: {}", error.code().message());
    return false;
  }
  backupFolder = destination / "_backup_";
  if (!checkSource(source) || !prepareDestination(destination)) return false;

  // A recursive scan would read what it writes.
  if (recursive && (textInside(destination, source) || liesWithin(destination, source))) {
    spdlog::error("rebuilder destination: {} can't be a subfolder of rebuilder source: {} when rebuilding recursively",
                  destination.string(), source.string());
    return false;
  }
  if (!deleteSources) return true;

  // Delete mode would remove what it finds present in the destination.
  std::error_code ec;
  if (fs::equivalent(source, destination, ec) && !ec) {
    spdlog::error("rebuilder destination: {} can't be the rebuilder source", destination.string());
    return false;
  }
  if (liesWithin(destination, source)) {
    spdlog::error("rebuilder destination: {} can't be a subfolder of rebuilder source: {} when deleting sources",
                  destination.string(), source.string());
    return false;
  }
  if (liesWithin(source, destination)) {
    spdlog::error("rebuilder source: {} can't be a subfolder of rebuilder destination: {} when deleting sources",
                  source.string(), destination.string());
    return false;
  }
  return true;
}

fs::path Rebuilder::temporaryBase(const std::shared_ptr<Settings>& settings) {
  const fs::path configured = settings->get("Rebuilder/TempFolder");
  std::error_code ec;
  if (!configured.empty() && fs::exists(configured, ec)) return configured;
  return settings->get("Rebuilder/TempFolderDefault");
}

bool Rebuilder::lockFolders(std::vector<FolderLock>& locks) const {
  std::vector<fs::path> folders{destination};
  std::error_code ec;
  if (deleteSources && !(fs::equivalent(source, destination, ec) && !ec)) folders.push_back(source);
  for (const fs::path& folder : folders) {
    FolderLock lock;
    switch (lock.lock(folder, ec)) {
      case FolderLock::Result::Locked:
        locks.push_back(std::move(lock));
        break;
      case FolderLock::Result::InUse:
        spdlog::error("{} is in use by another run", folder.string());
        return false;
      case FolderLock::Result::Failed:
        spdlog::warn("can't lock {}: {}", folder.string(), ec.message());
        break;
    }
  }
  return true;
}

fs::path Rebuilder::makeTempFolder(const fs::path& name, const std::shared_ptr<Settings>& settings) {
  fs::path base = settings->get("Rebuilder/TempFolder");
  if (base.empty() || !fs::exists(base)) base = settings->get("Rebuilder/TempFolderDefault");

  const fs::path folder = base / "_rebuilder_";
  fs::path candidate = folder / name;
  std::string numbered = name.string();
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!fs::exists(candidate)) return candidate;
    numbered += std::to_string(nextRandom());
    candidate = folder / numbered;
  }
  return candidate;
}

bool Rebuilder::checkFilter() const {
  if (filter.empty()) return true;
  std::string error;
  if (FilterExpression::compile(filter, error)) return true;
  spdlog::error("invalid filter expression: {} ({})", filter, error);
  return false;
}
