#include "E2eSupport.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using testing_support::runCommand;
using testing_support::shellQuote;

namespace e2e {

EntryInfo infoOf(const std::string& bytes) { return EntryInfo{bytes.size(), crcOf(bytes)}; }

Listing listZip(const fs::path& zip) {
  const auto result = runCommand(
      "python3 -c 'import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(\"%s\\t%d\\t%08x\" % (i.filename, i.file_size, "
      "i.CRC))' " +
      shellQuote(zip.string()));
  if (result.exitCode != 0) throw std::runtime_error("can't list " + zip.string() + ": " + result.output);
  Listing listing;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    listing[line.substr(0, tab1)] = EntryInfo{std::stoull(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)};
  }
  return listing;
}

Listing list7z(const fs::path& archive) {
  const std::string& tool = testing_support::sevenZipTool();
  const auto result = runCommand(tool + " l -slt -ba " + shellQuote(archive.string()));
  if (result.exitCode != 0) throw std::runtime_error("can't list " + archive.string() + ": " + result.output);
  Listing listing;
  std::istringstream lines(result.output);
  std::string name;
  EntryInfo info;
  bool folder = false;
  const auto flush = [&]() {
    if (!name.empty() && !folder) listing[name] = info;
    name.clear();
    info = EntryInfo{};
    folder = false;
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Path = ", 0) == 0) {
      flush();
      name = line.substr(7);
    } else if (line.rfind("Size = ", 0) == 0) {
      info.size = std::stoull(line.substr(7));
    } else if (line.rfind("CRC = ", 0) == 0) {
      std::string crc = line.substr(6);
      for (char& c : crc) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      info.crc = crc;
    } else if (line.rfind("Folder = +", 0) == 0) {
      folder = true;
    }
  }
  flush();
  return listing;
}

Listing listFiles(const fs::path& folder) {
  Listing listing;
  if (!fs::exists(folder)) return listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    listing[fs::relative(entry.path(), folder).generic_string()] = infoOf(testing_support::readFile(entry.path()));
  }
  return listing;
}

Listing listDestination(const fs::path& folder) {
  Listing listing;
  if (!fs::exists(folder)) return listing;
  std::vector<fs::path> zips;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    const std::string extension = entry.path().extension().string();
    if (extension == ".zip") {
      zips.push_back(entry.path());
    } else if (extension == ".7z") {
      for (const auto& [name, info] : list7z(entry.path())) listing[relative + "/" + name] = info;
    } else {
      listing[relative] = infoOf(testing_support::readFile(entry.path()));
    }
  }
  if (zips.empty()) return listing;
  // All zips in one go: a line per entry, "zip<TAB>name<TAB>size<TAB>crc".
  std::string command =
      "python3 -c 'import sys, zipfile\n"
      "for z in sys.argv[1:]:\n"
      "  for i in zipfile.ZipFile(z).infolist(): print(\"%s\\t%s\\t%d\\t%08x\" % (z, i.filename, i.file_size, i.CRC))'";
  for (const auto& zip : zips) command += " " + shellQuote(zip.string());
  const auto result = runCommand(command);
  if (result.exitCode != 0) throw std::runtime_error("can't list zips under " + folder.string() + ": " + result.output);
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    const auto tab3 = line.find('\t', tab2 + 1);
    if (tab3 == std::string::npos) continue;
    const std::string relative = fs::relative(fs::path(line.substr(0, tab1)), folder).generic_string();
    listing[relative + "/" + line.substr(tab1 + 1, tab2 - tab1 - 1)] =
        EntryInfo{std::stoull(line.substr(tab2 + 1, tab3 - tab2 - 1)), line.substr(tab3 + 1)};
  }
  return listing;
}

std::string describe(const Listing& listing) {
  std::string text;
  for (const auto& [name, info] : listing) text += name + " " + std::to_string(info.size) + " " + info.crc + "\n";
  return text;
}

E2eTest::E2eTest()
    : source(temp / "source"), destination(temp / "destination"), dat(temp / "data.xml"), tmp(temp / "tmp") {
  fs::create_directories(source);
  fs::create_directories(tmp);
}

std::string E2eTest::commandLine(const std::vector<std::string>& extra) const {
  std::vector<std::string> args{"-x", dat.string(), "-i", source.string(), "-o", destination.string()};
  bool levelGiven = false;
  for (const auto& option : extra) levelGiven = levelGiven || option == "-l";
  if (!levelGiven) {
    args.push_back("-l");
    args.push_back("trace");
  }
  args.insert(args.end(), extra.begin(), extra.end());
  // The run's temporary folders go under the test's own folder.
  std::string line = "TMPDIR=" + shellQuote(tmp.string()) + " " + shellQuote(REBUILDER_BINARY);
  for (const auto& arg : args) line += " " + shellQuote(arg);
  return line + " </dev/null";
}

bool E2eTest::temporaryFilesLeft() const {
  for (const auto& entry : fs::recursive_directory_iterator(tmp)) {
    if (entry.path().filename() == "_rebuilder_") return true;
  }
  return false;
}

E2eTest::~E2eTest() = default;

void E2eTest::writeDat(const std::string& xml) { testing_support::writeFile(dat, xml); }

testing_support::CommandResult E2eTest::run(const std::vector<std::string>& extra) {
  return runCommand(commandLine(extra), temp.path());
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

bool hasTemporaryName(const fs::path& path) { return path.filename().string().rfind(kTemporaryPrefix, 0) == 0; }

std::vector<std::string> zipEntryNames(const fs::path& zip) {
  const auto result = runCommand(
      "python3 -c 'import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename)' " +
      shellQuote(zip.string()));
  if (result.exitCode != 0) throw std::runtime_error("can't list " + zip.string() + ": " + result.output);
  std::vector<std::string> names;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

std::string archiveFaults(const fs::path& path) {
  std::vector<fs::path> zips;
  std::vector<fs::path> sevenZips;
  const auto consider = [&](const fs::path& file) {
    if (hasTemporaryName(file)) return;
    if (file.extension() == ".zip") zips.push_back(file);
    if (file.extension() == ".7z") sevenZips.push_back(file);
  };
  if (fs::is_regular_file(path)) {
    consider(path);
  } else if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) consider(entry.path());
    }
  }
  std::string faults;
  if (!zips.empty()) {
    // zipfile raises an error when an entry's data does not have its CRC-32.
    std::string command =
        "python3 -c 'import sys, zipfile\n"
        "for z in sys.argv[1:]:\n"
        "  try:\n"
        "    with zipfile.ZipFile(z) as f:\n"
        "      for i in f.infolist():\n"
        "        d = f.read(i)\n"
        "        if len(d) != i.file_size: print(\"%s: %s holds %d bytes, not %d\" % (z, i.filename, len(d), "
        "i.file_size))\n"
        "  except Exception as e:\n"
        "    print(\"%s: %s\" % (z, e))'";
    for (const auto& zip : zips) command += " " + shellQuote(zip.string());
    const auto result = runCommand(command);
    faults += result.output;
    if (result.exitCode != 0) faults += "python3 failed\n";
  }
  const std::string& tool = testing_support::sevenZipTool();
  for (const auto& archive : sevenZips) {
    const auto result = runCommand(tool + " t -bd " + shellQuote(archive.string()));
    if (result.exitCode != 0) faults += archive.string() + ": " + tool + " t failed\n" + result.output;
  }
  return faults;
}

Listing listOutsideBackup(const fs::path& destination, Listing* backups) {
  Listing outside;
  for (const auto& [name, info] : listDestination(destination)) {
    if (name.rfind("_backup_/", 0) != 0) {
      outside[name] = info;
    } else if (backups != nullptr) {
      (*backups)[name] = info;
    }
  }
  return outside;
}

bool holds(const Listing& listing, const std::string& bytes) {
  const EntryInfo wanted = infoOf(bytes);
  for (const auto& [name, info] : listing) {
    if (info == wanted) return true;
  }
  return false;
}

std::string backupFaults(const fs::path& destination, bool zipsOnly) {
  const fs::path backup = destination / "_backup_";
  if (!fs::exists(backup)) return "";
  if (fs::is_empty(backup)) return "an empty _backup_ is left\n";
  std::string faults;
  for (const auto& entry : fs::recursive_directory_iterator(backup)) {
    if (entry.path().extension() != ".zip") {
      if (zipsOnly) faults += entry.path().string() + " is not a backup zip\n";
      continue;
    }
    try {
      if (zipEntryNames(entry.path()).empty()) faults += entry.path().string() + " has no entries\n";
    } catch (const std::exception& error) {
      faults += std::string(error.what()) + "\n";
    }
  }
  return faults;
}

std::string unexpectedFiles(const fs::path& folder, const std::vector<std::string>& allowed) {
  std::set<std::pair<std::uint64_t, std::string>> known;
  for (const auto& bytes : allowed) known.emplace(bytes.size(), crcOf(bytes));
  std::string found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || hasTemporaryName(entry.path())) continue;
    const std::string extension = entry.path().extension().string();
    if (extension == ".zip" || extension == ".7z") continue;
    const EntryInfo info = infoOf(testing_support::readFile(entry.path()));
    if (!known.count({info.size, info.crc})) {
      found += entry.path().string() + " holds " + std::to_string(info.size) + " bytes that nobody wants\n";
    }
  }
  return found;
}

void spoilZipEntry(const fs::path& zip, const std::string& name) {
  const auto result = runCommand(
      "python3 -c 'import sys, struct, zipfile\n"
      "p, n = sys.argv[1], sys.argv[2]\n"
      "i = [x for x in zipfile.ZipFile(p).infolist() if x.filename == n][0]\n"
      "b = bytearray(open(p, \"rb\").read())\n"
      "h = i.header_offset\n"
      "nl, el = struct.unpack(\"<HH\", b[h + 26:h + 30])\n"
      "start = h + 30 + nl + el + i.compress_size // 2\n"
      "for k in range(start, start + min(16, i.compress_size // 4)): b[k] ^= 0x5A\n"
      "open(p, \"wb\").write(b)' " +
      shellQuote(zip.string()) + " " + shellQuote(name));
  if (result.exitCode != 0) throw std::runtime_error("can't spoil " + zip.string() + ": " + result.output);
}

std::string snapshot(const fs::path& folder) {
  std::map<std::string, std::string> lines;
  if (!fs::exists(folder)) return "";
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_symlink()) {
      lines[name] = "l " + name + " -> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      lines[name] = "d " + name;
    } else {
      const EntryInfo info = infoOf(testing_support::readFile(entry.path()));
      lines[name] = "f " + name + " " + std::to_string(info.size) + " " + info.crc;
    }
  }
  std::string text;
  for (const auto& [name, line] : lines) text += line + "\n";
  return text;
}

std::vector<std::string> temporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (hasTemporaryName(entry.path())) found.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  return found;
}

TmpfsMount::TmpfsMount(fs::path folder, const std::string& size) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  const auto result = runCommand("mount -t tmpfs -o size=" + size + " tmpfs " + shellQuote(folder_.string()));
  mounted_ = result.exitCode == 0;
  if (!mounted_) error_ = result.output;
}

TmpfsMount::~TmpfsMount() {
  if (!mounted_) return;
  // A lazy unmount as a last resort, should something still use it.
  if (runCommand("umount " + shellQuote(folder_.string())).exitCode != 0) {
    runCommand("umount -l " + shellQuote(folder_.string()));
  }
}

bool TmpfsMount::resize(const std::string& size) {
  return mounted_ &&
         runCommand("mount -o remount,size=" + size + " " + shellQuote(folder_.string())).exitCode == 0;
}

}  // namespace e2e
