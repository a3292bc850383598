#include "report/in_flight_text.h"

#include <string_view>

#include "platform/stopped_time.h"
#include "report/duration_text.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// How much of each stream of the run in flight the message quotes, from its end.
constexpr std::size_t kQuotedTail = 512;

bool same_run(const ProgramRun& a, const ProgramRun& b) {
  return a.started == b.started && a.argv == b.argv;
}

// "; stdout so far (3 bytes): \"ab\\n\"" for one stream of a run.
std::string quoted_stream(std::string_view label, const SharedBytes& bytes) {
  std::string text = "; " + std::string(label);
  if (!bytes) return text + ": not read";
  text += " (" + std::to_string(bytes->total()) + " bytes)";
  if (bytes->total() == 0) return text + ": empty";
  const std::string end = stream_end(*bytes);
  if (bytes->total() > end.size()) return text + ", ending: \"..." + visible(end) + "\"";
  return text + ": \"" + visible(end) + "\"";
}

}  // namespace

std::string stream_end(const platform::ByteBuffer& bytes) {
  // A capture cut to its head and tail ends with its tail.
  const std::string kept_tail = bytes.passed_bound() ? bytes.tail() : std::string();
  const std::string_view last = bytes.passed_bound() ? std::string_view(kept_tail) : bytes.view();
  return std::string(last.size() > kQuotedTail ? last.substr(last.size() - kQuotedTail) : last);
}

const ProgramRun* wound_down_run(const TimeLimitPassed& passed) {
  if (!passed.in_flight) return nullptr;
  for (const ProgramRun& run : passed.wound_down) {
    if (same_run(run, *passed.in_flight)) return &run;
  }
  return nullptr;
}

std::string in_flight_text(const ProgramRun& in_flight, const std::vector<ProgramRun>& runs,
                           std::chrono::steady_clock::time_point now) {
  std::string text = " while running: " + command_line(in_flight.argv) + "\n  it had run for " +
                     fixed_seconds(platform::running_between(in_flight.started, now), 2) + " s";
  for (const ProgramRun& done : runs) {
    if (!same_run(done, in_flight)) continue;
    if (done.end == RunEnd::in_flight) {
      text += "; what it wrote is not known: it had not ended a moment later";
      continue;
    }
    text += quoted_stream("stdout", done.out) + quoted_stream("stderr", done.err);
    // How it ended, where that says more than the limit: a tool that had exited while
    // something it started still held its output open.
    if (done.ended_before) {
      text += "; the child itself had ended (" + done.ended_before->describe() +
              ") and something it started still held its output open";
    }
  }
  return text;
}

std::string time_limit_message(const TimeLimitPassed& passed) {
  std::string text = "check exceeded the time limit of ";
  text += std::to_string(passed.limit.count());
  text += " s";
  if (passed.in_flight) text += in_flight_text(*passed.in_flight, passed.wound_down, passed.when);
  if (passed.stopped_processes > 0) {
    text += "\n  ";
    text += std::to_string(passed.stopped_processes);
    text += passed.stopped_processes == 1 ? " process of the check was"
                                          : " processes of the check were";
    text += " stopped (SIGSTOP or a terminal's stop) when the limit passed, and could not run on";
  }
  return text;
}

}  // namespace nerb::report
