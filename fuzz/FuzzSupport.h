// Helpers shared by the fuzz targets: silent logging and one scratch folder
// per process for the files a target has to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

// Sends every message of the default logger, at every level, nowhere: the
// code under test still formats each one, but nothing is printed.
void silenceLogs();

// This process's scratch folder, made on first use under the system's
// temporary folder and removed with its contents when the process ends
// normally. Every file a target writes lies inside it.
const std::filesystem::path& scratch();

// Writes the bytes to scratch()/name, replacing any earlier file; returns
// the file's path. Aborts when the file cannot be written (the run would
// test nothing).
std::filesystem::path writeInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// Entries larger than this are listed but not read: the engine's own
// limits on what an archive may unpack are not what these targets test,
// and reading gigabytes would only make every run time out.
constexpr std::uint64_t kLargestEntryRead = 16u << 20;

}  // namespace fuzz
