// How long the tool took over each of a check's steps, for the note a passing check gets when
// the tool was far slower than a working one. The reference tool takes 6 ms for a command at
// the median and at most 23 ms (the whole strict selection, five times over, 15 checks at a
// time), and a receiver it runs ends at most 2.3 ms after the command that woke it: a step
// is slow from 500 ms on, twenty times the slowest of those. The note never fails a check.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/transcript.h"

namespace nerb::report {

inline constexpr std::chrono::milliseconds kSlowStep{500};

// One step of the tool: a command run to its end (its duration), or a background run that
// ended by itself, to its end from the latest of: the end of a command that ended while it
// ran, the start of one that started while it ran and ended after it (it may have woken the
// run before it was seen to end), else the run's own start. On the running clock, as the
// runs' durations are.
struct ToolStep {
  std::size_t run = 0;            // counted from 1
  std::vector<std::string> args;  // its arguments after the program
  bool background = false;
  std::size_t after = 0;  // a background run: the command it ended after (0: its start)
  std::vector<std::string> after_args;
  std::chrono::nanoseconds took{0};
  bool after_start = false;  // timed from that command's start, which it ended before
};

// Every step of the tool in `runs`, in the order of the runs.
std::vector<ToolStep> tool_steps(const std::vector<ProgramRun>& runs);

// The longest of `steps`; nullopt when there are none.
std::optional<ToolStep> slowest_step(const std::vector<ToolStep>& steps);

// "[1] setup testid took 1004 ms" or "[1] poll p2ptest --once ended 5003 ms after [2] deliver
// p2ptest sender ended".
std::string step_text(const ToolStep& step);

// For a passed check, one note when any step took kSlowStep or more: "native_setup passed,
// but the tool was slow: [1] setup testid took 1004 ms; 3 of its 4 steps took 500 ms or more
// (a working tool needs well under 500 ms for each)"; nullopt otherwise.
std::optional<std::string> slow_pass_note(std::string_view check,
                                          const std::vector<ToolStep>& steps);

// Over repeated runs of a check: the slowest step of each run.
struct SlowSpread {
  std::size_t runs = 0;       // runs with a step
  std::size_t slow_runs = 0;  // of those, runs whose slowest step took kSlowStep or more
  std::chrono::nanoseconds least{0};
  std::chrono::nanoseconds median{0};
  std::chrono::nanoseconds most{0};
  std::string most_text;  // step_text() of the slowest step of all
};

// Takes the runs one at a time.
class SlowTally {
 public:
  void add(const std::vector<ProgramRun>& runs);
  std::optional<SlowSpread> spread() const;

 private:
  std::vector<std::chrono::nanoseconds> slowest_;
  std::optional<ToolStep> most_;
};

// "slowest tool step: 4 to 5003 ms (median 5 ms) over 3 runs; 500 ms or more in 1 of 3 runs,
// the slowest: [1] poll p2ptest --once ended 5003 ms after [2] deliver p2ptest sender ended"
std::string slow_spread_text(const SlowSpread& spread);

}  // namespace nerb::report
