// What a check cut short by its time limit says: the limit, the run it was in, and what kept
// that run from ending.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "harness/transcript.h"

namespace nerb::harness {

// " while running: CMD\n  it had run for 2.00 s", then, from `runs` (the check's transcript
// once it has wound down), what that run wrote and, where it had ended by itself while
// something it started held its output open, how it ended. `now` is when the limit struck.
std::string in_flight_text(const ProgramRun& in_flight, const std::vector<ProgramRun>& runs,
                           std::chrono::steady_clock::time_point now);

// What the run loop saw when a check's time limit passed.
struct TimeLimitPassed {
  std::chrono::seconds limit;
  std::optional<ProgramRun> in_flight;  // the run the check was in, if any
  std::chrono::steady_clock::time_point when;
  std::size_t stopped_processes = 0;  // stopped by a signal: no limit was long enough
};

// "check exceeded the time limit of 10 s", then in_flight_text() of the run in flight, and a
// line on the stopped processes when there were any. `runs`: the check's transcript once it
// has wound down.
std::string time_limit_message(const TimeLimitPassed& passed, const std::vector<ProgramRun>& runs);

}  // namespace nerb::harness
