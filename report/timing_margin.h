// How close a check came to a fixed time it holds the tool to: the allowance of a timed
// step, and how much of it the tool was seen to use, and what the reports say of it. Checks
// observe this, never enforce it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/duration_text.h"

namespace nerb::report {

struct TimingMargin {
  std::string step;  // "settle", "wake"
  std::chrono::nanoseconds allowance{0};
  // When the awaited sign came, from the step's start; nullopt: not within the allowance.
  std::optional<std::chrono::nanoseconds> used;

  bool operator==(const TimingMargin&) const = default;
};

// What is left of the allowance; zero when the sign never came or came late.
std::chrono::nanoseconds margin_left(const TimingMargin& margin);
// Whether the step used more than half of its allowance (not seen at all counts as whole).
bool used_over_half(const TimingMargin& margin);

// "settle used 412 ms of 500 ms, 88 ms left" or "settle: not seen within 500 ms".
std::string margin_text(const TimingMargin& margin);

// What it means that a step's sign did not come within its allowance: "the receiver's perch
// had not appeared when the 500 ms settle ended".
std::string not_seen_words(const std::string& step, std::chrono::nanoseconds allowance);

// One line a margin, for a failed check: "margin: settle used 6 ms of 500 ms, 494 ms left",
// or "margin: settle: not seen within 500 ms (the receiver's perch had not appeared when the
// 500 ms settle ended)".
std::vector<std::string> margin_lines(const std::vector<TimingMargin>& margins);

// One note a step that used more than half of its allowance, for a check that passed:
// "native_setup passed close to a time limit: settle used 412 ms of 500 ms, 88 ms left".
std::vector<std::string> thin_margin_notes(std::string_view check,
                                           const std::vector<TimingMargin>& margins);

}  // namespace nerb::report
