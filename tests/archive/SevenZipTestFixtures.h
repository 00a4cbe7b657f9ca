// Shared helpers of the 7-Zip layer's tests: loading the library once,
// making archives with the 7-Zip command-line tools, hashing files with
// Python, and catching the default logger's messages.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "archive/sevenzip/SevenZipLibrary.h"

namespace sevenzip_test {

// Loads the process-wide library when no test did yet; false when it cannot.
inline bool loadLibrary() {
  if (!sevenZipLibrary) {
    try {
      sevenZipLibrary = loadSevenZipLibrary();
    } catch (const SevenZipError&) {
      return false;
    }
  }
  return true;
}

// The 7-Zip command-line program: 7zz, else 7z.
inline std::string sevenZipTool() { return testing_support::haveTool("7zz") ? "7zz" : "7z"; }

// Runs the tool with the arguments in the folder; fails the test on error.
inline void runSevenZip(const std::string& arguments, const std::filesystem::path& folder) {
  const auto result = testing_support::runCommand(sevenZipTool() + " " + arguments + " -bd -y", folder);
  ASSERT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
}

// The SHA-1 and CRC-32 of a file as lower-case hexadecimal, computed by Python.
inline std::string pythonSha1(const std::filesystem::path& file) {
  const auto result = testing_support::runCommand(
      "python3 -c 'import hashlib,sys;print(hashlib.sha1(open(sys.argv[1],\"rb\").read()).hexdigest())' " +
      testing_support::shellQuote(file.string()));
  std::string text = result.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string pythonCrc32(const std::filesystem::path& file) {
  const auto result = testing_support::runCommand(
      "python3 -c 'import zlib,sys;print(\"%08x\" % zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
      testing_support::shellQuote(file.string()));
  std::string text = result.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Flips one byte of a file at the offset.
inline void flipByte(const std::filesystem::path& file, std::size_t offset) {
  std::string data = testing_support::readFile(file);
  ASSERT_LT(offset, data.size());
  data[offset] = static_cast<char>(data[offset] ^ 0x5A);
  testing_support::writeFile(file, data);
}

// Sends the default logger's messages into a string while it lives.
class LogCapture {
 public:
  LogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink->set_pattern("%l %v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    spdlog::set_level(spdlog::level::trace);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return stream_.str(); }
  // How many times the text occurs in the log.
  std::size_t count(const std::string& needle) const {
    const std::string all = text();
    std::size_t n = 0;
    for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> previous_;
};

// The rar fixtures of the test data folder (no tool here writes rar).
inline std::filesystem::path rarFixtures() { return testing_support::dataDir() / "rar"; }

}  // namespace sevenzip_test
