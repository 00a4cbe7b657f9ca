// The console progress bar: one 57-character line per whole percentage of
// the current phase, redrawn in place with "\r". Shows nothing when standard
// output is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "base/ProgressBar.h"

class ProgressCLI : public ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on std::cout; quiet unless standard output is a terminal.
  ProgressCLI();
  // Draws on out; quiet as given. now stands in for the steady clock (tests).
  ProgressCLI(std::ostream& out, bool quiet, Clock now = std::chrono::steady_clock::now);

  // Advances by one unit and redraws when the whole percentage changed; at
  // 100 % the line is ended with a newline. Steps beyond the phase's total
  // hold the 100 % line. The text is not shown. Takes the bar's mutex.
  void step(const std::string& text) override;
  // Writes text unchanged (no newline, no "\r"), but only when 2.0 seconds
  // have passed since the last shown message or since the bar was made;
  // other messages are dropped. Takes no lock.
  void message(const std::string& text) override;
  // Begins a phase of total units: prepares the 101 lines and draws 0 %, or
  // 100 % and a newline when total is 0. Takes no lock: no other operation of
  // this bar may run meanwhile.
  void start(std::uint64_t total) override;
  // Does nothing.
  void setIndeterminate(bool on, const std::string& label) override;

  // The line drawn for percentage p (0 to 100).
  static std::string formatLine(int percent);

 private:
  std::ostream& out_;
  double current_ = 0.0;
  std::uint64_t total_ = 0;
  double stepSize_ = 0.0;
  std::vector<std::string> lines_;
  int lastPercent_ = 0;
  bool quiet_;
  Clock now_;
  std::chrono::steady_clock::time_point startPoint_;
  double lastMessageTime_ = 0.0;
  std::mutex mutex_;

  double elapsedSeconds() const;
};
