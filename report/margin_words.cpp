/*
 * Puts into words a wait whose sign did not come within its allowance, for single margins and for
 * spreads over repeated runs alike.
 */
#include "report/margin_words.h"

#include "report/duration_text.h"

namespace nerb::report {

// A step other than these two appears under its own name.
std::string not_seen_words(const std::string& step, std::chrono::nanoseconds allowance) {
  const std::string ms = ms_text(allowance);
  if (step == "settle")
    return "the receiver's perch had not appeared when the " + ms + " settle ended";
  if (step == "wake") return "the woken receiver had not exited " + ms + " after the send";
  return step + " was not seen within " + ms;
}

std::vector<std::string> margin_lines(const std::vector<TimingMargin>& margins) {
  std::vector<std::string> lines;
  for (const TimingMargin& margin : margins) {
    std::string line = "margin: " + margin_text(margin);
    // An unset used means the sign was not seen.
    if (!margin.used) line += " (" + not_seen_words(margin.step, margin.allowance) + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Empty when no run missed the sign; otherwise the plural follows the total, as in "1 of 4 runs".
std::string spread_words(const MarginSpread& spread, std::size_t runs) {
  if (spread.not_seen == 0) return {};
  return not_seen_words(spread.step, spread.allowance) + ", in " + std::to_string(spread.not_seen) +
         " of " + std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

}  // namespace nerb::report
