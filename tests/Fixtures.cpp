#include "Fixtures.h"

#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace testing_support {

std::string crcOf(const std::string& bytes) {
  char text[9];
  const uLong value = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  std::snprintf(text, sizeof text, "%08lx", value);
  return text;
}

namespace {

// The SHA-1s of files with one run of sha1sum, in their order.
std::vector<std::string> sha1sOfFiles(const std::vector<fs::path>& files) {
  if (files.empty()) return {};  // sha1sum would read its standard input
  std::string command = "sha1sum";
  for (const auto& file : files) command += " " + shellQuote(file.string());
  const auto result = runCommand(command);
  std::vector<std::string> sha1s;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // sha1sum marks a line whose file name it had to escape with a backslash.
    const std::size_t start = line.rfind('\\', 0) == 0 ? 1 : 0;
    sha1s.push_back(line.substr(start, 40));
  }
  if (result.exitCode != 0 || sha1s.size() != files.size()) throw std::runtime_error("sha1sum failed");
  return sha1s;
}

}  // namespace

std::vector<std::string> sha1sOf(const std::vector<std::string>& contents) {
  TempDir staging;
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    files.push_back(staging / std::to_string(i));
    writeFile(files.back(), contents[i]);
  }
  return sha1sOfFiles(files);
}

std::string sha1Of(const std::string& bytes) { return sha1sOf({bytes}).front(); }

std::string crcOfFile(const fs::path& file) {
  if (!fs::is_regular_file(file)) throw std::runtime_error("can't read " + file.string());
  return crcOf(readFile(file));
}

std::string sha1OfFile(const fs::path& file) { return sha1sOfFiles({file}).front(); }

Hashes hashesOf(const std::string& bytes) { return Hashes{crcOf(bytes), sha1Of(bytes)}; }

std::string romXml(const std::string& name, const std::string& bytes, const std::string& extra) {
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(bytes.size()) + "\" crc=\"" + crcOf(bytes) +
         "\" sha1=\"" + sha1Of(bytes) + "\"" + (extra.empty() ? "" : " " + extra) + "/>";
}

std::string mameXml(const std::string& machines) {
  return "<?xml version=\"1.0\"?>\n<mame build=\"test\">\n" + machines + "\n</mame>\n";
}

void makeZipOfFiles(const fs::path& zip, const std::vector<std::pair<std::string, fs::path>>& files) {
  std::string command =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
      "for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])\n"
      "z.close()' " +
      shellQuote(zip.string());
  for (const auto& [name, file] : files) command += " " + shellQuote(name) + " " + shellQuote(file.string());
  const auto result = runCommand(command);
  if (result.exitCode != 0) throw std::runtime_error("zip fixture failed: " + result.output);
}

void makeZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files) {
  TempDir staging;
  std::vector<std::pair<std::string, fs::path>> onDisk;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path file = staging / ("f" + std::to_string(i));
    writeFile(file, files[i].second);
    onDisk.emplace_back(files[i].first, file);
  }
  if (zip.has_parent_path()) fs::create_directories(zip.parent_path());
  makeZipOfFiles(zip, onDisk);
}

void make7z(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files) {
  TempDir staging;
  std::string names;
  for (const auto& [name, contents] : files) {
    writeFile(staging / name, contents);
    names += " " + shellQuote(name);
  }
  if (archive.has_parent_path()) fs::create_directories(archive.parent_path());
  const auto result = runCommand(
      sevenZipTool() + " a -t7z -ms=on -bd " + shellQuote(fs::absolute(archive).string()) + names, staging.path());
  if (result.exitCode != 0) throw std::runtime_error("7z fixture failed: " + result.output);
}

std::string makeChd(const fs::path& chd, const std::string& bytes) {
  TempDir staging;
  writeFile(staging / "raw.bin", bytes);
  if (chd.has_parent_path()) fs::create_directories(chd.parent_path());
  auto result = runCommand("chdman createraw -f -hs 512 -us 512 -i " + shellQuote((staging / "raw.bin").string()) +
                           " -o " + shellQuote(chd.string()));
  if (result.exitCode != 0) throw std::runtime_error("chdman failed: " + result.output);
  result = runCommand("chdman info -i " + shellQuote(chd.string()));
  const size_t at = result.output.find("\nSHA1:");
  if (at == std::string::npos) throw std::runtime_error("chdman info failed: " + result.output);
  const size_t start = result.output.find_first_not_of(' ', at + 6);
  return result.output.substr(start, 40);
}

}  // namespace testing_support
