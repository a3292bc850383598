// What a check cut short by its time limit says: the limit, the run it was in, and what kept
// that run from ending. The run loop hands the facts; the sentences are made here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/transcript.h"

namespace nerb::report {

// What the run loop saw when a check's time limit passed.
struct TimeLimitPassed {
  std::chrono::seconds limit{0};
  std::optional<ProgramRun> in_flight;  // the run the check was in, if any
  std::chrono::steady_clock::time_point when{};
  std::size_t stopped_processes = 0;  // stopped by a signal: no limit was long enough
  // The check's runs once it had wound down (a moment after the limit), where what the run
  // in flight wrote, and how it ended, can be read.
  std::vector<ProgramRun> wound_down{};
};

// The run in flight as it stood once the check had wound down; null when it is not found.
const ProgramRun* wound_down_run(const TimeLimitPassed& passed);

// The end of a stream that a time-out quotes: its last bytes (at most 512), from what a
// capture cut to its head and tail kept of its real end.
std::string stream_end(const platform::ByteBuffer& bytes);

// " while running: CMD\n  it had run for 2.00 s", then, from `runs` (the check's transcript
// once it has wound down), what that run wrote and, where it had ended by itself while
// something it started held its output open, how it ended. `now` is when the limit struck.
std::string in_flight_text(const ProgramRun& in_flight, const std::vector<ProgramRun>& runs,
                           std::chrono::steady_clock::time_point now);

// "check exceeded the time limit of 10 s", then in_flight_text() of the run in flight, and a
// line on the stopped processes when there were any.
std::string time_limit_message(const TimeLimitPassed& passed);

}  // namespace nerb::report
