/*
 * Turns measured margins into report wording. margin_text phrases one margin, and both list
 * builders start from it: thin_margin_notes keeps just those past half, margin_lines keeps them
 * all. An empty `used` is tested before it is read, as it holds no duration.
 */
#include "report/timing_margin.h"

#include "report/duration_text.h"

namespace nerb::report {

std::chrono::nanoseconds margin_left(const TimingMargin& margin) {
  // A late sign stops here, so 520 ms of 500 ms gives zero, not -20 ms.
  if (!margin.used || *margin.used >= margin.allowance) return std::chrono::nanoseconds{0};
  return margin.allowance - *margin.used;
}

bool used_over_half(const TimingMargin& margin) {
  // Exactly half does not count: 250 ms of 500 ms doubles to 500, which is not greater.
  return !margin.used || *margin.used * 2 > margin.allowance;
}

std::string margin_text(const TimingMargin& margin) {
  const std::string allowance = ms_text(margin.allowance);
  if (!margin.used) return margin.step + ": not seen within " + allowance;
  return margin.step + " used " + ms_text(*margin.used) + " of " + allowance + ", " +
         ms_text(margin_left(margin)) + " left";
}

std::vector<std::string> thin_margin_notes(std::string_view check,
                                           const std::vector<TimingMargin>& margins) {
  std::vector<std::string> notes;
  for (const TimingMargin& margin : margins) {
    if (!used_over_half(margin)) continue;
    notes.push_back(std::string(check) + " passed close to a time limit: " + margin_text(margin));
  }
  return notes;
}

std::string not_seen_words(const std::string& step, std::chrono::nanoseconds allowance) {
  const std::string ms = ms_text(allowance);
  // The names must match exactly; another step gets the general sentence at the end.
  if (step == "settle")
    return "the receiver's perch had not appeared when the " + ms + " settle ended";
  if (step == "wake") return "the woken receiver had not exited " + ms + " after the send";
  return step + " was not seen within " + ms;
}

std::vector<std::string> margin_lines(const std::vector<TimingMargin>& margins) {
  std::vector<std::string> lines;
  for (const TimingMargin& margin : margins) {
    std::string line = "margin: " + margin_text(margin);
    if (!margin.used) line += " (" + not_seen_words(margin.step, margin.allowance) + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace nerb::report
