// Progress reporting of the rebuild engine's long phases. Abstract so that
// the console bar can be swapped for a silent one (and for tests).
#pragma once

#include <cstdint>
#include <string>

class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  // One unit of the current counted phase is done. Thread-safe.
  virtual void step(const std::string& text) = 0;
  // A transient text (throttled by the console bar).
  virtual void message(const std::string& text) = 0;
  // A counted phase of total units begins.
  virtual void start(std::uint64_t total) = 0;
  // A phase without a count begins (on) or ends.
  virtual void setIndeterminate(bool on, const std::string& label) = 0;
};

// Shows nothing.
class ProgressNIL : public ProgressBar {
 public:
  void step(const std::string&) override {}
  void message(const std::string&) override {}
  void start(std::uint64_t) override {}
  void setIndeterminate(bool, const std::string&) override {}
};
