// Helpers for the archive tests: making fixtures with Python scripts
// (zipfile, zlib, hashlib) run in a test folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace archive_test {

// Runs a Python 3 script in `folder`; records a test failure when it does not
// succeed and returns its output.
inline std::string runPython(const std::filesystem::path& folder, const std::string& script) {
  testing_support::writeFile(folder / "fixture.py", script);
  const auto result = testing_support::runCommand("python3 fixture.py", folder);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::filesystem::remove(folder / "fixture.py");
  return result.output;
}

}  // namespace archive_test
