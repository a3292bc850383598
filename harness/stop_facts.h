// The stops of the suite by job control (Ctrl-Z) during a check, as facts of its transcript.
#pragma once

#include <chrono>

#include "report/transcript.h"

namespace nerb::harness {

// Adds to `transcript`, for each stop that began from its origin (the check's start) until
// `until` and has ended, a suite_stopped fact at its start and a suite_continued one at its
// end, both with the span it held the suite. Call once, as the check is reported.
void record_stops(report::Transcript& transcript, std::chrono::steady_clock::time_point until);

}  // namespace nerb::harness
