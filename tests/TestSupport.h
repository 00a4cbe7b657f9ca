// Helpers shared by the tests: temporary folders, running commands and the
// real binary, reading and writing files, and the test data folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;   // exit status, or 128 + signal number
  std::string output;  // standard output and standard error together
};

// Runs a shell command line in the given folder (the current one when empty).
CommandResult runCommand(const std::string& commandLine, const std::filesystem::path& workingDir = {});

// Runs the built rebuilder binary with the given arguments (each quoted).
CommandResult runRebuilder(const std::vector<std::string>& args, const std::filesystem::path& workingDir = {});

// Quotes a text for /bin/sh.
std::string shellQuote(const std::string& text);

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// The repository's test data folder (tests/data: data files and archives
// that no tool here can make; each subfolder's SOURCES.md says where its
// files come from).
std::filesystem::path dataDir();

// True when a program is on PATH.
bool haveTool(const std::string& name);

// Bytes of a deterministic pseudo-random pattern, so fixtures differ per seed.
std::string patternBytes(size_t size, unsigned seed);

}  // namespace testing_support
