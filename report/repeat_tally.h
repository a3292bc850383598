// What repeated runs of one check add up to: how many failed, with which messages (each with
// the first run that failed with it, whole), and how its timed steps' margins spread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/failure_kind.h"
#include "report/slow_steps.h"
#include "report/text_difference.h"
#include "report/timing_margin.h"
#include "report/transcript.h"

namespace nerb::report {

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

// Where a message first differs from the first message its check failed with, and a little
// of it either side: all that is kept of every message but the first, so that what repeated
// runs keep does not grow with the size of their messages.
struct MessageDifference {
  TextPosition at;       // in this message
  std::size_t size = 0;  // this message's, in bytes
  TextContext context;   // of this message, around `at`
};

// A failure message and the runs (counted from 1) that failed with it.
struct RepeatedMessage {
  std::string text;  // whole for the first message; empty when `difference` is set
  std::vector<std::size_t> runs;
  // The first message's first run, whole: what the reports show of a single failing run.
  std::shared_ptr<const Transcript> first_run{};
  std::size_t first_run_number = 0;
  FailureKind kind = FailureKind::assertion;
  bool lines_own = false;                         // CheckResult::message_lines_own
  std::optional<MessageDifference> difference{};  // every message after the first
  std::size_t hash = 0;                           // of the whole message, to know it again
};

// Where `text` first differs from `first` (they differ).
MessageDifference message_difference(std::string_view first, std::string_view text);

// How many distinct messages a check keeps: a message that quotes a path or an output
// differs from run to run, and the rest are only counted.
inline constexpr std::size_t kKeptMessages = 8;

// A sandbox home that --keep-sandbox kept, and the run (counted from 1) that failed in it.
struct KeptHome {
  std::size_t run = 0;
  std::string path;
};

struct RepeatTally {
  std::size_t runs = 0;    // runs the check had an outcome in
  std::size_t failed = 0;  // of them
  std::vector<RepeatedMessage>
      messages;                       // distinct, in the order first seen, at most kKeptMessages
  std::size_t messages_left_out = 0;  // distinct messages beyond those
  std::size_t runs_left_out = 0;      // failed runs that gave them
  std::vector<MarginSpread> margins;  // by step, in the order first seen
  std::vector<KeptHome> kept_homes;   // every one, in the order of the runs
  std::optional<SlowSpread> slow;     // the slowest step of each run; unset when none had one
};

// The spread of each step's margins, taken a run at a time.
class SpreadTally {
 public:
  void add(const std::vector<TimingMargin>& margins);
  std::vector<MarginSpread> spreads() const;

 private:
  std::vector<MarginSpread> steps_;                          // counts and allowance
  std::vector<std::vector<std::chrono::nanoseconds>> used_;  // one a step, for the median
};

// The spread of each step among `per_run` (the margins each run recorded).
std::vector<MarginSpread> spread_margins(const std::vector<std::vector<TimingMargin>>& per_run);

// What is left of the allowance in the run that used the most of it.
std::chrono::nanoseconds spread_left(const MarginSpread& spread);

// "2 of 4 runs failed" and each distinct message under the runs that gave it, then how many
// were left out. `for_text`: as the text reports show it, each message shortened to its share
// of kShownOfAMessage and its lines after the first marked (tool_text.h) unless they are the
// suite's own; every line break is then the suite's.
std::string repeat_message(const RepeatTally& tally, bool for_text = false);

// A message of `tally` as the reports show it: the first whole; another as
// "differs from the message of run 1 at byte 50 (line 1, column 51) of its 4900 bytes:" and
// a line that quotes it around there.
std::string shown_message(const RepeatTally& tally, const RepeatedMessage& message);

// "2 of 4 runs failed" and each distinct message under the runs that gave it: the first
// whole, the others by where they first differ from it; then how many were left out.
// "run 3, the first of runs 3, 5 to fail with that message:" above the failing run shown
// whole for the first message.
std::string first_run_heading(const RepeatedMessage& message);

// "sandbox homes kept: run 1: PATH; run 2: PATH", or nothing when none was kept.
std::string kept_homes_text(const RepeatTally& tally);

// "settle: used 3 to 460 ms (median 5 ms) of 500 ms over 4 runs, least left 40 ms";
// runs where the sign never came are counted at the end.
std::string spread_text(const MarginSpread& spread);

// For a step not seen in some of a check's `runs`: "the receiver's perch had not appeared
// when the 500 ms settle ended, in 2 of 4 runs"; empty when it was seen in every one.
std::string spread_words(const MarginSpread& spread, std::size_t runs);

}  // namespace nerb::report
