// Helpers shared by the tests: temporary folders, running commands and the
// real binary, reading and writing files, the test data folder and a capture
// of what the program logs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ShellQuote.h"

namespace spdlog {
class logger;
}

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

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// The repository's test data folder (tests/data: data files and archives
// that no tool here can make; each subfolder's SOURCES.md says where its
// files come from).
std::filesystem::path dataDir();

// True when a program is on PATH.
bool haveTool(const std::string& name);

// The 7-Zip command-line program: 7zz where it is installed, else 7z.
const std::string& sevenZipTool();

// Bytes of a deterministic pseudo-random pattern, so fixtures differ per seed.
std::string patternBytes(size_t size, unsigned seed);

// Takes the place of the default logger while it lives and keeps every
// message it is given, at every level and from any thread; puts the previous
// default logger back afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every message so far, one line each: "[level] message".
  std::string text() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  // How often part occurs in text().
  std::size_t count(const std::string& part) const;
  // The lines of text(), in order.
  std::vector<std::string> lines() const;
  // The messages logged at error level, without their level, in order.
  std::vector<std::string> errors() const;
  // How many of errors() are exactly message.
  long errorCount(const std::string& message) const;
  // Forgets every message so far.
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace testing_support
