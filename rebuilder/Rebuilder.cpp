#include "rebuilder/Rebuilder.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include <spdlog/spdlog.h>

#include "app/TextHelpers.h"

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
// std::filesystem::filesystem_error ("create_directories") on failure.
fs::path makeDefaultTempBase() {
  std::error_code ec;
  const fs::path parent = fs::temp_directory_path(ec);
  if (ec) throw fs::filesystem_error("create_directories", parent, ec);
  std::string name = (parent / "rebuilder-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw fs::filesystem_error("create_directories", fs::path(name), std::error_code(errno, std::generic_category()));
  }
  return fs::path(name);
}

}  // namespace

Rebuilder::Rebuilder(std::shared_ptr<DatFile> datFile, std::shared_ptr<Settings> settings)
    : containerKinds{ArchiveType::Zip, ArchiveType::Rar, ArchiveType::SevenZip},
      nestedArchiveTypes{ArchiveType::Chd, ArchiveType::Zip, ArchiveType::Rar, ArchiveType::SevenZip},
      archiveSignatures{0x04034B50u, 0x6D6F434Du, 0x21726152u, 0xAFBC7A37u} {
  this->datFile = std::move(datFile);
  this->settings = std::move(settings);

  typeNameBios = this->settings->get("Rebuilder/TypeNames/Bios");
  typeNameDefault = this->settings->get("Rebuilder/TypeNames/Default");
  typeNameMechanical = this->settings->get("Rebuilder/TypeNames/Mechanical");
  typeNameBiosSplit = this->settings->get("Rebuilder/TypeNames/BiosSplit");
  typeNameDevice = this->settings->get("Rebuilder/TypeNames/Device");

  progressBar = std::make_shared<ProgressNIL>();
  cancelHandler = std::make_shared<CancelHandlerNIL>();

  fileNameCleaner = std::regex(R"([\/:"*?<>|]+)", std::regex::ECMAScript);
  patternCleaner = std::regex(R"([:"*?<>|]+)", std::regex::ECMAScript);

  const fs::path tempBase = makeDefaultTempBase();
  this->settings->set("Rebuilder/TempFolderDefault", tempBase.string(), false, "");
}

Rebuilder::~Rebuilder() = default;

void Rebuilder::setPattern(const std::string& text) {
  pattern = datFile->getType() == 2 ? "#SOFTLIST#/" : "";
  std::string user = text;
  for (char& c : user) {
    if (c == '\\') c = '/';
  }
  pattern += user;
  while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
  pattern = std::regex_replace(pattern, patternCleaner, "_");
}

bool Rebuilder::setFolders(const std::string& sourceText, const std::string& destinationText, bool recursiveScan) {
  recursive = recursiveScan;
  try {
    source = absoluteFolder(sourceText);
    destination = absoluteFolder(destinationText);
    backupFolder = destination / "_backup_";

    std::error_code ec;
    const fs::file_status sourceStatus = fs::status(source, ec);
    if (ec || !fs::exists(sourceStatus)) {
      spdlog::error("rebuilder source: {} does not exist", source.string());
      return false;
    }
    if (!fs::is_directory(sourceStatus)) {
      spdlog::error("rebuilder source: {} is not a folder", source.string());
      return false;
    }

    const fs::file_status destinationStatus = fs::status(destination, ec);
    if (!ec && fs::exists(destinationStatus)) {
      if (!fs::is_directory(destinationStatus)) {
        spdlog::error("rebuilder destination: {} is not a folder", destination.string());
        return false;
      }
    } else if (!fs::create_directories(destination)) {
      return false;
    }

    // Writing into the folder that is read would let delete mode remove
    // what was just found present in the destination; never allowed.
    if (fs::equivalent(source, destination, ec) && !ec) {
      spdlog::error("rebuilder destination: {} can't be the rebuilder source", destination.string());
      return false;
    }

    if (!recursive) return true;

    const std::string sourceText2 = toLower((source / "").string());
    const std::string destinationText2 = toLower((destination / "").string());
    if (destinationText2.size() >= sourceText2.size() &&
        destinationText2.compare(0, sourceText2.size(), sourceText2) == 0) {
      spdlog::error("rebuilder destination: {} can't be a subfolder of rebuilder source: {} when rebuilding recursively",
                    destination.string(), source.string());
      return false;
    }
    return true;
  } catch (const fs::filesystem_error&) {
    spdlog::error("can't determine absolute path of input/output");
    return false;
  }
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
  try {
    std::regex expression(filter, std::regex::ECMAScript);
    return true;
  } catch (const std::regex_error&) {
    spdlog::error("invalid filter expression: {}", filter);
    return false;
  }
}
