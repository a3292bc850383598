#include "harness/repeat_tally.h"

#include <algorithm>

#include "harness/text_escape.h"

namespace nerb::harness {
namespace {

std::string ms_text(std::chrono::nanoseconds duration) {
  return std::to_string(whole_ms(duration)) + " ms";
}

std::chrono::nanoseconds left_of(const MarginSpread& spread) {
  return spread.most >= spread.allowance ? std::chrono::nanoseconds{0}
                                         : spread.allowance - spread.most;
}

}  // namespace

std::vector<MarginSpread> spread_margins(const std::vector<std::vector<TimingMargin>>& per_run) {
  std::vector<MarginSpread> spreads;
  std::vector<std::vector<std::chrono::nanoseconds>> used;
  for (const std::vector<TimingMargin>& margins : per_run) {
    for (const TimingMargin& margin : margins) {
      auto found = std::find_if(spreads.begin(), spreads.end(),
                                [&](const MarginSpread& s) { return s.step == margin.step; });
      if (found == spreads.end()) {
        MarginSpread spread;
        spread.step = margin.step;
        spread.allowance = margin.allowance;
        spreads.push_back(std::move(spread));
        used.emplace_back();
        found = spreads.end() - 1;
      }
      auto& times = used[static_cast<std::size_t>(found - spreads.begin())];
      if (margin.used) {
        times.push_back(*margin.used);
      } else {
        ++found->not_seen;
      }
    }
  }
  for (std::size_t i = 0; i < spreads.size(); ++i) {
    std::vector<std::chrono::nanoseconds>& times = used[i];
    spreads[i].seen = times.size();
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    spreads[i].least = times.front();
    spreads[i].most = times.back();
    const std::size_t middle = times.size() / 2;
    spreads[i].median =
        times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  }
  return spreads;
}

std::string repeat_message(const RepeatTally& tally) {
  std::string text =
      std::to_string(tally.failed) + " of " + std::to_string(tally.runs) + " runs failed";
  for (const RepeatedMessage& message : tally.messages) {
    text += "\n-- run";
    if (message.runs.size() > 1) text += 's';
    for (std::size_t i = 0; i < message.runs.size(); ++i) {
      text += (i == 0 ? " " : ", ") + std::to_string(message.runs[i]);
    }
    text += ":\n" + message.text;
  }
  return text;
}

std::string spread_text(const MarginSpread& spread) {
  std::string text = spread.step + ": ";
  if (spread.seen > 0) {
    text += "used " + std::to_string(whole_ms(spread.least)) + " to " + ms_text(spread.most) +
            " (median " + ms_text(spread.median) + ") of " + ms_text(spread.allowance) + " over " +
            std::to_string(spread.seen) + (spread.seen == 1 ? " run" : " runs") + ", least left " +
            ms_text(left_of(spread));
  } else {
    text += "allowance " + ms_text(spread.allowance);
  }
  if (spread.not_seen > 0) {
    text += (spread.seen > 0 ? "; " : ", ") + std::string("not seen within it in ") +
            std::to_string(spread.not_seen) + (spread.not_seen == 1 ? " run" : " runs");
  }
  return text;
}

void write_tally_json(std::ostream& out, const RepeatTally& tally) {
  out << R"({"runs":)" << tally.runs << R"(,"failed":)" << tally.failed << R"(,"messages":[)";
  for (std::size_t i = 0; i < tally.messages.size(); ++i) {
    if (i > 0) out << ',';
    out << R"({"message":)";
    write_json_string(out, tally.messages[i].text);
    out << R"(,"runs":[)";
    for (std::size_t k = 0; k < tally.messages[i].runs.size(); ++k) {
      out << (k > 0 ? "," : "") << tally.messages[i].runs[k];
    }
    out << "]}";
  }
  out << R"(],"margins":[)";
  for (std::size_t i = 0; i < tally.margins.size(); ++i) {
    const MarginSpread& spread = tally.margins[i];
    if (i > 0) out << ',';
    out << R"({"step":)";
    write_json_string(out, spread.step);
    out << R"(,"allowance_ms":)" << whole_ms(spread.allowance) << R"(,"seen":)" << spread.seen
        << R"(,"not_seen":)" << spread.not_seen;
    if (spread.seen > 0) {
      out << R"(,"least_used_ms":)" << whole_ms(spread.least) << R"(,"median_used_ms":)"
          << whole_ms(spread.median) << R"(,"most_used_ms":)" << whole_ms(spread.most)
          << R"(,"least_left_ms":)" << whole_ms(left_of(spread));
    }
    out << '}';
  }
  out << "]}";
}

}  // namespace nerb::harness
