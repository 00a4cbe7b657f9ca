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
    : out(out), quiet(quiet), now(std::move(now)), startPoint(this->now()) {
  lastMessageTime = elapsedSeconds();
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
  this->total = total;
  current = 0.0;
  stepSize = total == 0 ? 0.0 : 100.0 / static_cast<double>(total);
  lastPercent = 0;
  lines.clear();
  lines.reserve(101);
  for (int p = 0; p <= 100; ++p) lines.push_back(formatLine(p));
  if (quiet) return;
  if (total != 0) {
    out << lines[0] << '\r' << std::flush;
  } else {
    out << lines[100] << '\n' << std::flush;
  }
}

void ProgressCLI::step(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex);
  current += stepSize;
  // Stepping past the total would select a line beyond the last: hold 100 %.
  const int percent = static_cast<int>(std::min(100.0, current + 0.5));
  if (quiet || percent == lastPercent || lines.empty()) return;
  // Flushed at once: a terminal's line buffering would hide a line that ends
  // in "\r" until the next newline.
  out << lines[static_cast<size_t>(percent)] << '\r';
  lastPercent = percent;
  if (percent == 100) out << '\n';
  out << std::flush;
}

void ProgressCLI::message(const std::string& text) {
  if (quiet) return;
  const double elapsed = elapsedSeconds();
  if (elapsed - lastMessageTime < messageInterval) return;
  lastMessageTime = elapsed;
  out << text << std::flush;
}

void ProgressCLI::setIndeterminate(bool, const std::string&) {}

double ProgressCLI::elapsedSeconds() const {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now() - startPoint).count();
  return static_cast<double>(nanoseconds) / 1e9;
}
