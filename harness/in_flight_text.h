// What a check cut short by its time limit says about the run it was in.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "harness/transcript.h"

namespace nerb::harness {

// " while running: CMD\n  it had run for 2.00 s", then, from `runs` (the check's transcript
// once it has wound down), what that run wrote and, where it had ended by itself while
// something it started held its output open, how it ended. `now` is when the limit struck.
std::string in_flight_text(const ProgramRun& in_flight, const std::vector<ProgramRun>& runs,
                           std::chrono::steady_clock::time_point now);

// What a time-out adds, on a line of its own, when `stopped` processes of its check were
// stopped by a signal when the limit passed: no limit would have been long enough.
std::string stopped_processes_text(std::size_t stopped);

}  // namespace nerb::harness
