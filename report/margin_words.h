// Timing margins in plain words, for the failure reports and the repeat summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "report/repeat_tally.h"
#include "report/timing_margin.h"

namespace nerb::report {

// What it means that a step's sign did not come within its allowance: "the receiver's perch
// had not appeared when the 500 ms settle ended".
std::string not_seen_words(const std::string& step, std::chrono::nanoseconds allowance);

// One line a margin, for a failed check: "margin: settle used 6 ms of 500 ms, 494 ms left",
// or "margin: settle: not seen within 500 ms (the receiver's perch had not appeared when the
// 500 ms settle ended)".
std::vector<std::string> margin_lines(const std::vector<TimingMargin>& margins);

// For a step not seen in some of a check's `runs`: "the receiver's perch had not appeared
// when the 500 ms settle ended, in 2 of 4 runs"; empty when it was seen in every one.
std::string spread_words(const MarginSpread& spread, std::size_t runs);

}  // namespace nerb::report
