#include "app/ProgressCLI.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

using Seconds = std::chrono::duration<double>;

std::string line(int percent) { return ProgressCLI::formatLine(percent); }

// The pieces of the output, each with the "\r" or "\n" that ended it.
std::vector<std::string> pieces(const std::string& output) {
  std::vector<std::string> out;
  std::string current;
  for (char c : output) {
    current += c;
    if (c == '\r' || c == '\n') {
      out.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

// A clock that the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  void advance(double seconds) { now += std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(seconds)); }
  ProgressCLI::Clock function() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(ProgressCLI, LineLayout) {
  EXPECT_EQ(line(0), std::string(50, '-') + "     0%");
  EXPECT_EQ(line(1), "+" + std::string(49, '-') + "     1%");
  EXPECT_EQ(line(2), "+" + std::string(49, '-') + "     2%");
  EXPECT_EQ(line(37), std::string(19, '+') + std::string(31, '-') + "    37%");
  EXPECT_EQ(line(99), std::string(50, '+') + "    99%");
  EXPECT_EQ(line(100), std::string(50, '+') + "   100%");
  for (int p = 0; p <= 100; ++p) EXPECT_EQ(line(p).size(), 57u) << p;
}

TEST(ProgressCLI, StartWithZeroDrawsTheFullLineOnce) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(0);
  EXPECT_EQ(out.str(), line(100) + "\n");
  bar.step("analyzing source files");
  bar.step("analyzing source files");
  EXPECT_EQ(out.str(), line(100) + "\n");
}

TEST(ProgressCLI, StartWithOne) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(1);
  EXPECT_EQ(out.str(), line(0) + "\r");
  bar.step("x");
  EXPECT_EQ(out.str(), line(0) + "\r" + line(100) + "\r\n");
}

TEST(ProgressCLI, StartWithThree) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(3);
  for (int i = 0; i < 3; ++i) bar.step("x");
  EXPECT_EQ(pieces(out.str()),
            (std::vector<std::string>{line(0) + "\r", line(33) + "\r", line(67) + "\r", line(100) + "\r", "\n"}));
}

TEST(ProgressCLI, ThousandStepsDrawEachPercentOnce) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(1000);
  for (int i = 0; i < 1000; ++i) bar.step("x");
  std::vector<std::string> expected;
  for (int p = 0; p <= 100; ++p) expected.push_back(line(p) + "\r");
  expected.push_back("\n");
  EXPECT_EQ(pieces(out.str()), expected);
}

TEST(ProgressCLI, StepsFromSeveralThreadsDrawEachPercentOnce) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bar] {
      for (int i = 0; i < 250; ++i) bar.step("x");
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::string> expected;
  for (int p = 0; p <= 100; ++p) expected.push_back(line(p) + "\r");
  expected.push_back("\n");
  EXPECT_EQ(pieces(out.str()), expected);
}

TEST(ProgressCLI, StepsBeyondTheTotalHoldTheFullLine) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(2);
  for (int i = 0; i < 10; ++i) bar.step("x");
  EXPECT_EQ(pieces(out.str()),
            (std::vector<std::string>{line(0) + "\r", line(50) + "\r", line(100) + "\r", "\n"}));
}

TEST(ProgressCLI, StepBeforeStartDrawsNothing) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.step("x");
  EXPECT_EQ(out.str(), "");
}

TEST(ProgressCLI, EachStartBeginsANewPhase) {
  std::ostringstream out;
  ProgressCLI bar(out, false);
  bar.start(1);
  bar.step("x");
  out.str("");
  bar.start(2);
  bar.step("x");
  EXPECT_EQ(out.str(), line(0) + "\r" + line(50) + "\r");
}

TEST(ProgressCLI, QuietDrawsNothing) {
  std::ostringstream out;
  ManualClock clock;
  ProgressCLI bar(out, true, clock.function());
  for (std::uint64_t total : {0u, 1u, 3u}) {
    bar.start(total);
    for (int i = 0; i < 5; ++i) bar.step("x");
  }
  clock.advance(10.0);
  bar.message("found 10 files\r");
  bar.setIndeterminate(true, "preparing");
  EXPECT_EQ(out.str(), "");
}

TEST(ProgressCLI, MessagesAreThrottledAndWrittenUnchanged) {
  std::ostringstream out;
  ManualClock clock;
  ProgressCLI bar(out, false, clock.function());
  clock.advance(1.9);
  bar.message("early\r");  // within 2.0 s of construction: dropped
  EXPECT_EQ(out.str(), "");
  clock.advance(0.1);
  bar.message("first\r");
  EXPECT_EQ(out.str(), "first\r");
  clock.advance(1.5);
  bar.message("dropped\r");
  EXPECT_EQ(out.str(), "first\r");
  clock.advance(0.5);
  bar.message("second \xC3\xA9");
  EXPECT_EQ(out.str(), "first\rsecond \xC3\xA9");
}
