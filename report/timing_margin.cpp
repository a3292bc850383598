#include "report/timing_margin.h"

#include "report/duration_text.h"

namespace nerb::report {

std::chrono::nanoseconds margin_left(const TimingMargin& margin) {
  if (!margin.used || *margin.used >= margin.allowance) return std::chrono::nanoseconds{0};
  return margin.allowance - *margin.used;
}

bool used_over_half(const TimingMargin& margin) {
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

}  // namespace nerb::report
