// Shared helpers of the 7-Zip layer's tests: loading the library once,
// making archives with the 7-Zip command-line tools, spoiling files and
// finding the rar fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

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

// Runs the tool with the arguments in the folder; fails the test on error.
inline void runSevenZip(const std::string& arguments, const std::filesystem::path& folder) {
  const auto result =
      testing_support::runCommand(testing_support::sevenZipTool() + " " + arguments + " -bd -y", folder);
  ASSERT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
}

// Flips one byte of a file at the offset.
inline void flipByte(const std::filesystem::path& file, std::size_t offset) {
  std::string data = testing_support::readFile(file);
  ASSERT_LT(offset, data.size());
  data[offset] = static_cast<char>(data[offset] ^ 0x5A);
  testing_support::writeFile(file, data);
}

// The rar fixtures of the test data folder (no tool here writes rar).
inline std::filesystem::path rarFixtures() { return testing_support::dataDir() / "rar"; }

}  // namespace sevenzip_test
