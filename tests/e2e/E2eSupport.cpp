#include "E2eSupport.h"

#include <fstream>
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
  const std::string tool = testing_support::haveTool("7zz") ? "7zz" : "7z";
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

}  // namespace e2e
