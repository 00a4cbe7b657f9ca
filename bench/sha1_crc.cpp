// Throughput of the hashes used to identify files: SHA-1 (both transforms)
// and zlib's CRC-32 over an in-memory buffer, and the SHA-1 of a file read
// through ArchiveEntryFile against `openssl sha1` and `sha1sum` of the same
// file (page cache warm for all three; best of three runs each).
//
// Usage: sha1_crc [size in MiB, default 1024] [folder for the file, default
// the system's temporary folder]

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveEntryFile.h"
#include "archive/SHA1Context.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunk = 8388608;

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestOfThree(const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) best = std::min(best, seconds(work));
  return best;
}

std::string hashBuffer(SHA1Context::Engine engine, const std::vector<std::uint8_t>& data) {
  SHA1Context context(engine);
  for (std::size_t done = 0; done < data.size(); done += chunk) {
    context.update(data.data() + done, static_cast<std::uint32_t>(std::min(chunk, data.size() - done)));
  }
  context.final();
  return context.digestText();
}

// Runs a command and returns the first 40 characters it prints.
std::string commandDigest(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  char text[256] = {};
  if (std::fgets(text, sizeof text, pipe.get()) == nullptr) return {};
  std::string line = text;
  const auto cut = line.find("= ");  // openssl: "SHA1(file)= digest"
  if (cut != std::string::npos) line = line.substr(cut + 2);
  return line.substr(0, 40);
}

void report(const char* what, double time, std::size_t bytes) {
  std::printf("%-40s %8.3f s  %7.2f GiB/s\n", what, time, static_cast<double>(bytes) / time / (1 << 30));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const std::size_t size = mib << 20;

  std::vector<std::uint8_t> data(size);
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (auto& byte : data) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  std::printf("buffer of %zu MiB; SHA instructions %s\n", mib, SHA1Context::hardwareAvailable() ? "present" : "absent");

  std::string hardwareDigest, portableDigest;
  if (SHA1Context::hardwareAvailable())
    report("SHA-1 buffer, SHA instructions", bestOfThree([&] { hardwareDigest = hashBuffer(SHA1Context::Engine::Hardware, data); }), size);
  report("SHA-1 buffer, portable", seconds([&] { portableDigest = hashBuffer(SHA1Context::Engine::Portable, data); }), size);
  if (!hardwareDigest.empty() && hardwareDigest != portableDigest) {
    std::printf("MISMATCH: %s vs %s\n", hardwareDigest.c_str(), portableDigest.c_str());
    return 1;
  }
  uLong crc = 0;
  report("CRC-32 buffer (zlib)", bestOfThree([&] {
           crc = crc32(0L, Z_NULL, 0);
           for (std::size_t done = 0; done < size; done += chunk)
             crc = crc32(crc, data.data() + done, static_cast<uInt>(std::min(chunk, size - done)));
         }), size);
  std::printf("%-40s %08lx\n", "CRC-32", crc);

  const fs::path file = folder / ("sha1_crc_bench_" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    if (!out) {
      std::printf("can't write %s\n", file.c_str());
      return 1;
    }
  }
  data.clear();
  data.shrink_to_fit();
  std::system(("cat '" + file.string() + "' > /dev/null").c_str());

  std::string entryDigest, opensslDigest, sha1sumDigest;
  const double entryTime = bestOfThree([&] { entryDigest = ArchiveEntryFile(file).getSHA1(); });
  report("SHA-1 file, ArchiveEntryFile", entryTime, size);
  const double opensslTime = bestOfThree([&] { opensslDigest = commandDigest("openssl sha1 '" + file.string() + "'"); });
  report("SHA-1 file, openssl sha1", opensslTime, size);
  const double sha1sumTime = bestOfThree([&] { sha1sumDigest = commandDigest("sha1sum '" + file.string() + "'"); });
  report("SHA-1 file, sha1sum", sha1sumTime, size);
  fs::remove(file);

  std::printf("digests: entry %s, openssl %s, sha1sum %s\n", entryDigest.c_str(), opensslDigest.c_str(), sha1sumDigest.c_str());
  std::printf("ArchiveEntryFile / openssl sha1: %.3f (target <= 1.10)\n", entryTime / opensslTime);
  const bool same = entryDigest == opensslDigest && entryDigest == sha1sumDigest && entryDigest == portableDigest;
  if (!same) std::printf("MISMATCH between digests\n");
  return same ? 0 : 1;
}
