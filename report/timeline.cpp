#include "report/timeline.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/stopped_time.h"
#include "report/duration_text.h"
#include "report/timing_margin.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// The arguments after the program, as the timeline names a run.
std::string arguments_of(const ProgramRun& run) {
  std::string text;
  for (std::size_t i = 1; i < run.argv.size(); ++i) {
    if (i > 1) text += ' ';
    text += run.argv[i];
  }
  return text;
}

// An empty result means there is no end to report, and timeline then adds no end entry. A run the
// check ended itself is described that way in place of its exit status.
std::string end_text(const ProgramRun& run) {
  switch (run.end) {
    case RunEnd::exited:
      return run.stopped_by_check ? "ended by the check" : "exited, " + run.status.describe();
    case RunEnd::stopped:
      return "stopped " + run.stopped_how;
    case RunEnd::launch_error:
      return "could not be run";
    default:
      return {};
  }
}

// How long after a run's exit its last byte must come to be told: past the moment the exit
// watch and the reader take to see the same end.
constexpr std::chrono::milliseconds kLateLastByte{100};

// "last byte of stdout read 312 ms after it exited (...)" for each stream of `run` whose last
// byte came well after the program's own exit: something it left held the stream and wrote.
std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> held_open_lines(
    const ProgramRun& run) {
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines;
  std::optional<std::chrono::steady_clock::time_point> exited = run.ended_before_at;
  if (!exited && run.end == RunEnd::exited && !run.stopped_by_check) exited = run.ended_at;
  if (!exited) return lines;
  for (const auto& [name, bytes] : {std::pair{"stdout", &run.out}, std::pair{"stderr", &run.err}}) {
    const auto last = *bytes ? (*bytes)->last_byte_at() : std::nullopt;
    if (!last) continue;  // empty or not read: nothing came
    const auto after = platform::running_between(*exited, *last);
    if (after < kLateLastByte) continue;
    std::string line = "last byte of ";
    line += name;
    line += " read ";
    line += ms_text(after);
    line += " after it exited (something it left held it open)";
    lines.emplace_back(*last, std::move(line));
  }
  return lines;
}

}  // namespace

std::vector<TimelineEntry> timeline(const Transcript& transcript) {
  const std::vector<ProgramRun> runs = transcript.runs();
  const bool watched = std::any_of(runs.begin(), runs.end(), [](const ProgramRun& run) {
    return run.kind == RunKind::background;
  });
  if (!watched) return {};
  const auto origin = transcript.origin();
  const auto entry = [&](std::chrono::steady_clock::time_point at, std::string what) {
    // On the running clock, as the check's duration and limits are: a stop left out.
    const auto offset = platform::running_between(origin, at);
    return TimelineEntry{offset, whole_ms(offset), std::move(what)};
  };
  std::vector<TimelineEntry> entries;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramRun& run = runs[i];
    // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12's
    // release builds.
    std::string which = "[";
    which += std::to_string(i + 1);
    which += "] ";
    entries.push_back(entry(run.started, which + "started: " + arguments_of(run)));
    // A program that had exited by itself while what it started held its output open.
    if (run.ended_before && run.ended_before_at) {
      entries.push_back(entry(
          *run.ended_before_at,
          which + "exited, " + run.ended_before->describe() + "; its output still held open"));
    }
    const std::string end = end_text(run);
    if (run.ended_at && !end.empty()) entries.push_back(entry(*run.ended_at, which + end));
    for (auto& [at, what] : held_open_lines(run)) entries.push_back(entry(at, which + what));
  }
  // A stop of the suite (Ctrl-Z) comes in with the facts, as their words.
  for (const TimelineEvent& event : transcript.events()) {
    entries.push_back(entry(event.at, event.what));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) { return a.at < b.at; });
  return entries;
}

std::vector<std::string> timeline_lines(const std::vector<TimelineEntry>& entries) {
  std::vector<std::string> lines;
  if (entries.empty()) return lines;
  lines.emplace_back("timeline (ms into the check):");
  for (const TimelineEntry& entry : entries) {
    std::string at = "+";
    at += std::to_string(entry.at_ms);
    // Pads to six characters, so 7 becomes "    +7"; the test keeps the subtraction from wrapping
    // for longer numbers.
    if (at.size() < 6) at.insert(0, 6 - at.size(), ' ');
    lines.push_back("  " + at + "  " + visible(entry.what));
  }
  return lines;
}

}  // namespace nerb::report
