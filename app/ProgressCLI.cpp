#include "app/ProgressCLI.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace {
constexpr int barWidth = 50;
constexpr double messageInterval = 2.0;
}  // namespace

ProgressCLI::ProgressCLI() : ProgressCLI(std::cout, isatty(STDOUT_FILENO) == 0) {}

ProgressCLI::ProgressCLI(std::ostream& out, bool quiet, Clock now)
    : out_(out), quiet_(quiet), now_(std::move(now)), startPoint_(now_()) {
  lastMessageTime_ = elapsedSeconds();
}

std::string ProgressCLI::formatLine(int percent) {
  const int plus = static_cast<int>(percent * barWidth / 100.0 + 0.5);
  std::string line(static_cast<size_t>(plus), '+');
  line.append(static_cast<size_t>(barWidth - plus), '-');
  const std::string number = std::to_string(percent);
  line.append(6 - std::min<size_t>(6, number.size()), ' ');
  line += number;
  line += '%';
  return line;
}

void ProgressCLI::start(std::uint64_t total) {
  setIndeterminate(false, "");
  total_ = total;
  current_ = 0.0;
  stepSize_ = total == 0 ? 0.0 : 100.0 / static_cast<double>(total);
  lastPercent_ = 0;
  lines_.clear();
  lines_.reserve(101);
  for (int p = 0; p <= 100; ++p) lines_.push_back(formatLine(p));
  if (quiet_) return;
  if (total != 0) {
    out_ << lines_[0] << '\r' << std::flush;
  } else {
    out_ << lines_[100] << '\n' << std::flush;
  }
}

void ProgressCLI::step(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ += stepSize_;
  // Stepping past the total would select a line beyond the last: hold 100 %.
  const int percent = static_cast<int>(std::min(100.0, current_ + 0.5));
  if (quiet_ || percent == lastPercent_ || lines_.empty()) return;
  // Flushed at once: a terminal's line buffering would hide a line that ends
  // in "\r" until the next newline.
  out_ << lines_[static_cast<size_t>(percent)] << '\r';
  lastPercent_ = percent;
  if (percent == 100) out_ << '\n';
  out_ << std::flush;
}

void ProgressCLI::message(const std::string& text) {
  if (quiet_) return;
  const double elapsed = elapsedSeconds();
  if (elapsed - lastMessageTime_ < messageInterval) return;
  lastMessageTime_ = elapsed;
  out_ << text << std::flush;
}

void ProgressCLI::setIndeterminate(bool, const std::string&) {}

double ProgressCLI::elapsedSeconds() const {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - startPoint_).count();
  return static_cast<double>(nanoseconds) / 1e9;
}
