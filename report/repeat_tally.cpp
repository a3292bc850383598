/*
 * Gathers the timing margins of repeated runs into per-step spreads, and writes those spreads and
 * a check's distinct failure messages as text. SpreadTally takes one run's margins per add call
 * and leaves the statistics to spreads(). The message functions only read a RepeatTally, whose
 * front message is the whole one that the later messages are described against.
 */
#include "report/repeat_tally.h"

#include <algorithm>

#include "report/duration_text.h"
#include "report/stream_excerpt.h"
#include "report/tool_text.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

std::string runs_word(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " run" : " runs");
}

}  // namespace

// Clamped at zero, so a step that used its whole allowance or more never shows a negative rest:
// 460 ms of 500 ms leaves 40 ms, 510 ms leaves 0.
std::chrono::nanoseconds spread_left(const MarginSpread& spread) {
  return spread.most >= spread.allowance ? std::chrono::nanoseconds{0}
                                         : spread.allowance - spread.most;
}

// Steps are matched by name, and a step keeps the allowance of the first margin that brought it
// in.
void SpreadTally::add(const std::vector<TimingMargin>& margins) {
  for (const TimingMargin& margin : margins) {
    auto found = std::find_if(steps_.begin(), steps_.end(),
                              [&](const MarginSpread& s) { return s.step == margin.step; });
    if (found == steps_.end()) {
      MarginSpread spread;
      spread.step = margin.step;
      spread.allowance = margin.allowance;
      // steps_ and used_ grow together, so one index means the same step in both; spreads() relies
      // on that even for a step that was never seen.
      steps_.push_back(std::move(spread));
      used_.emplace_back();
      // push_back may have moved the elements, which leaves the old iterator invalid.
      found = steps_.end() - 1;
    }
    if (margin.used) {
      used_[static_cast<std::size_t>(found - steps_.begin())].push_back(*margin.used);
    } else {
      ++found->not_seen;
    }
  }
}

// Works on copies, so the times keep their order of arrival and more runs can be added after a
// call.
std::vector<MarginSpread> SpreadTally::spreads() const {
  std::vector<MarginSpread> spreads = steps_;
  for (std::size_t i = 0; i < spreads.size(); ++i) {
    std::vector<std::chrono::nanoseconds> times = used_[i];
    spreads[i].seen = times.size();
    // With no times there is no front or back to read; least, median and most stay zero.
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    spreads[i].least = times.front();
    spreads[i].most = times.back();
    const std::size_t middle = times.size() / 2;
    // An even count takes the mean of the two middle times: 3, 4, 6 and 460 ms give (4 + 6) / 2 =
    // 5 ms, so one slow run hardly moves it.
    spreads[i].median =
        times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  }
  return spreads;
}

std::vector<MarginSpread> spread_margins(const std::vector<std::vector<TimingMargin>>& per_run) {
  SpreadTally tally;
  for (const std::vector<TimingMargin>& margins : per_run) tally.add(margins);
  return tally.spreads();
}

namespace {

// `message` as repeat_message(..., for_text) shows it.
std::string marked_message(const RepeatedMessage& message) {
  // Each message gets an equal share of the limit, since up to kKeptMessages of them can appear
  // together. Shortening comes before marking, so the marks do not use up the share.
  std::string text = shortened(message.text, kShownOfAMessage / kKeptMessages);
  return message.lines_own ? text : continuation_marked(text);
}

}  // namespace

MessageDifference message_difference(std::string_view first, std::string_view text) {
  MessageDifference difference;
  difference.size = text.size();
  // If no difference is reported, the end of the text stands in for its position.
  const std::size_t at = first_difference(first, text).value_or(text.size());
  difference.at = position_in(text, at);
  difference.context = context_around(text, at);
  return difference;
}

std::string shown_message(const RepeatTally& tally, const RepeatedMessage& message) {
  if (!message.difference) return message.text;
  const MessageDifference& difference = *message.difference;
  // Needs a non-empty tally. A message with a difference was compared with the front one, so that
  // one's run is named.
  const std::size_t first_run = tally.messages.front().first_run_number;
  return "differs from the message of run " + std::to_string(first_run) + " at " +
         position_text(difference.at) + " of its " + std::to_string(difference.size) + " bytes:\n" +
         context_text(difference.context);
}

std::string repeat_message(const RepeatTally& tally, bool for_text) {
  std::string text =
      std::to_string(tally.failed) + " of " + std::to_string(tally.runs) + " runs failed";
  for (const RepeatedMessage& message : tally.messages) {
    text += "\n-- run";
    if (message.runs.size() > 1) text += 's';
    for (std::size_t i = 0; i < message.runs.size(); ++i) {
      text += (i == 0 ? " " : ", ") + std::to_string(message.runs[i]);
    }
    // A difference carries on along the heading's line, while a whole message starts on its own
    // line so that its first line stays intact.
    text += message.difference ? ": " : ":\n";
    if (message.difference) {
      text += shown_message(tally, message);
    } else {
      // for_text matters only here; messages told by their difference read the same either way.
      text += for_text ? marked_message(message) : message.text;
    }
  }
  if (tally.messages_left_out > 0) {
    text += "\n-- " + std::to_string(tally.messages_left_out) + " more distinct " +
            (tally.messages_left_out == 1 ? "message" : "messages") + ", from " +
            runs_word(tally.runs_left_out) + ", left out";
  }
  return text;
}

std::string first_run_heading(const RepeatedMessage& message) {
  std::string text = "run " + std::to_string(message.first_run_number);
  // A message from a single run gives just "run 3:"; the list is added when several runs share it.
  if (message.runs.size() > 1) {
    text += ", the first of runs";
    for (std::size_t i = 0; i < message.runs.size(); ++i) {
      text += (i == 0 ? " " : ", ") + std::to_string(message.runs[i]);
    }
    text += " to fail with this message";
  }
  return text + ":";
}

std::string kept_homes_text(const RepeatTally& tally) {
  if (tally.kept_homes.empty()) return {};
  std::string text = tally.kept_homes.size() == 1 ? "sandbox home kept:" : "sandbox homes kept:";
  for (std::size_t i = 0; i < tally.kept_homes.size(); ++i) {
    text += (i == 0 ? " run " : "; run ") + std::to_string(tally.kept_homes[i].run) + ": " +
            visible(tally.kept_homes[i].path);
  }
  return text;
}

std::string spread_text(const MarginSpread& spread) {
  std::string text = spread.step + ": ";
  if (spread.seen > 0) {
    // The least time goes without a unit because the most, right after it, carries one for both.
    text += "used " + std::to_string(whole_ms(spread.least)) + " to " + ms_text(spread.most) +
            " (median " + ms_text(spread.median) + ") of " + ms_text(spread.allowance) + " over " +
            runs_word(spread.seen) + ", least left " + ms_text(spread_left(spread));
  } else {
    text += "allowance " + ms_text(spread.allowance);
  }
  if (spread.not_seen > 0) {
    // A step never seen reads "settle: allowance 500 ms, not seen within it in 2 runs". The
    // std::string is needed because two character pointers cannot be added.
    text += (spread.seen > 0 ? "; " : ", ") + std::string("not seen within it in ") +
            runs_word(spread.not_seen);
  }
  return text;
}

// The total comes from the caller, as the spread counts only runs that reached the step.
std::string spread_words(const MarginSpread& spread, std::size_t runs) {
  if (spread.not_seen == 0) return {};
  return not_seen_words(spread.step, spread.allowance) + ", in " + std::to_string(spread.not_seen) +
         " of " + std::to_string(runs) + (runs == 1 ? " run" : " runs");
}

}  // namespace nerb::report
