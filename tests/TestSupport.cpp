#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "rebuilder-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("can't make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so that tests that remove permissions clean up.
  runCommand("chmod -R u+rwx " + shellQuote(path_.string()) + " 2>/dev/null");
  fs::remove_all(path_, ec);
}

CommandResult runCommand(const std::string& commandLine, const fs::path& workingDir) {
  std::string full = commandLine + " 2>&1";
  if (!workingDir.empty()) full = "cd " + shellQuote(workingDir.string()) + " && " + full;
  CommandResult result;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  return result;
}

CommandResult runRebuilder(const std::vector<std::string>& args, const fs::path& workingDir) {
  std::string line = shellQuote(REBUILDER_BINARY);
  for (const auto& a : args) line += " " + shellQuote(a);
  return runCommand(line + " </dev/null", workingDir);
}

void writeFile(const fs::path& path, const std::string& contents) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path dataDir() { return fs::path(REBUILDER_SOURCE_DIR) / "tests" / "data"; }

bool haveTool(const std::string& name) {
  return runCommand("command -v " + shellQuote(name) + " >/dev/null").exitCode == 0;
}

const std::string& sevenZipTool() {
  static const std::string tool = haveTool("7zz") ? "7zz" : "7z";
  return tool;
}

std::string patternBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator() & 0xFF);
  return out;
}

// Keeps the formatted text of every message and the bare text of the
// errors. spdlog calls sink_it_ under mutex_; the readers take it too.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
    errors_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    text_.append(formatted.data(), formatted.size());
    if (message.level == spdlog::level::err) errors_.emplace_back(message.payload.data(), message.payload.size());
  }
  void flush_() override {}

 private:
  std::string text_;
  std::vector<std::string> errors_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
  sink_->set_pattern("[%l] %v");
  auto logger = std::make_shared<spdlog::logger>("capture", sink_);
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::string LogCapture::text() const { return sink_->text(); }

std::size_t LogCapture::count(const std::string& part) const {
  const std::string all = text();
  const std::size_t step = std::max<std::size_t>(part.size(), 1);
  std::size_t found = 0;
  for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + step)) ++found;
  return found;
}

std::vector<std::string> LogCapture::errors() const { return sink_->errors(); }

long LogCapture::errorCount(const std::string& message) const {
  const auto all = errors();
  return std::count(all.begin(), all.end(), message);
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace testing_support
