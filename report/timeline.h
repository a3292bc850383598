// The timeline of a failed check that watched a background receiver: the launches and ends of
// its runs and the moments the check watched, merged in order, in milliseconds into the check.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "report/transcript.h"

namespace nerb::report {

struct TimelineEntry {
  std::chrono::nanoseconds at{0};  // from the check's start
  long long at_ms = 0;             // the same in whole milliseconds
  std::string what;                // "[1] started: poll p2ptest --setup --once"
};

// Empty unless the transcript holds a background run.
std::vector<TimelineEntry> timeline(const Transcript& transcript);

// "timeline (ms into the check):" and one line an entry ("  +512  settle ended: ..."), for
// the text reports and the JUnit failure body; none for an empty timeline.
std::vector<std::string> timeline_lines(const std::vector<TimelineEntry>& entries);

}  // namespace nerb::report
