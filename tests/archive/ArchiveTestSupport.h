// Helpers for the archive tests: capturing log lines, and making fixtures
// with Python scripts (zipfile, zlib, hashlib) run in a test folder.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace archive_test {

// Collects the text of every log message while it lives, in place of the
// default logger; restores the previous default logger afterwards.
class LogCapture {
 public:
  LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> errors() const {
    std::lock_guard<std::mutex> lock(sink_->guard);
    return sink_->errors;
  }
  // How many error lines are exactly `text`.
  long count(const std::string& text) const {
    const auto all = errors();
    return std::count(all.begin(), all.end(), text);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(sink_->guard);
    sink_->errors.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex guard;
    std::vector<std::string> errors;
    void sink_it_(const spdlog::details::log_msg& message) override {
      if (message.level != spdlog::level::err) return;
      std::lock_guard<std::mutex> lock(guard);
      errors.emplace_back(message.payload.data(), message.payload.size());
    }
    void flush_() override {}
  };

  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<Sink> sink_;
};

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
