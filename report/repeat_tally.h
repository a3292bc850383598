// What repeated runs of one check add up to: how many failed, with which messages, and how
// its timed steps' margins spread.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "harness/timing_margin.h"

namespace nerb::harness {

// One timed step over the runs that reached it.
struct MarginSpread {
  std::string step;
  std::chrono::nanoseconds allowance{0};
  std::size_t seen = 0;      // runs where the sign came within the allowance
  std::size_t not_seen = 0;  // runs where it did not
  // Of the runs where it was seen.
  std::chrono::nanoseconds least{0};
  std::chrono::nanoseconds median{0};
  std::chrono::nanoseconds most{0};
};

// A failure message and the runs (counted from 1) that failed with it.
struct RepeatedMessage {
  std::string text;
  std::vector<std::size_t> runs;
};

struct RepeatTally {
  std::size_t runs = 0;                   // runs the check had an outcome in
  std::size_t failed = 0;                 // of them
  std::vector<RepeatedMessage> messages;  // distinct, in the order first seen
  std::vector<MarginSpread> margins;      // by step, in the order first seen
};

// The spread of each step among `per_run` (the margins each run recorded).
std::vector<MarginSpread> spread_margins(const std::vector<std::vector<TimingMargin>>& per_run);

// "2 of 4 runs failed" and each distinct message under the runs that gave it.
std::string repeat_message(const RepeatTally& tally);

// "settle: used 3 to 460 ms (median 5 ms) of 500 ms over 4 runs, least left 40 ms";
// runs where the sign never came are counted at the end.
std::string spread_text(const MarginSpread& spread);

// {"runs":4,"failed":2,"messages":[...],"margins":[...]}
void write_tally_json(std::ostream& out, const RepeatTally& tally);

}  // namespace nerb::harness
