#include "harness/in_flight_text.h"

#include <string_view>

#include "harness/duration_text.h"
#include "harness/transcript_text.h"

namespace nerb::harness {
namespace {

// How much of each stream of the run in flight the message quotes, from its end.
constexpr std::size_t kQuotedTail = 512;

// "; stdout so far (3 bytes): \"ab\\n\"" for one stream of a run.
std::string quoted_stream(std::string_view label, const SharedBytes& bytes) {
  std::string text = "; " + std::string(label);
  if (!bytes) return text + ": not read";
  text += " (" + std::to_string(bytes->total()) + " bytes)";
  if (bytes->total() == 0) return text + ": empty";
  // A capture cut to its head and tail ends with its tail.
  const std::string kept_tail = bytes->passed_bound() ? bytes->tail() : std::string();
  const std::string_view last = bytes->passed_bound() ? std::string_view(kept_tail) : bytes->view();
  if (bytes->total() > last.size() || last.size() > kQuotedTail) {
    const std::size_t from = last.size() > kQuotedTail ? last.size() - kQuotedTail : 0;
    return text + ", ending: \"..." + visible(last.substr(from)) + "\"";
  }
  return text + ": \"" + visible(last) + "\"";
}

}  // namespace

std::string in_flight_text(const ProgramRun& in_flight, const std::vector<ProgramRun>& runs,
                           std::chrono::steady_clock::time_point now) {
  std::string text = " while running: " + command_line(in_flight.argv) + "\n  it had run for " +
                     fixed_seconds(now - in_flight.started, 2) + " s";
  for (const ProgramRun& done : runs) {
    if (done.started != in_flight.started || done.argv != in_flight.argv) continue;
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

std::string time_limit_message(const TimeLimitPassed& passed, const std::vector<ProgramRun>& runs) {
  std::string text = "check exceeded the time limit of ";
  text += std::to_string(passed.limit.count());
  text += " s";
  if (passed.in_flight) text += in_flight_text(*passed.in_flight, runs, passed.when);
  if (passed.stopped_processes > 0) {
    text += "\n  ";
    text += std::to_string(passed.stopped_processes);
    text += passed.stopped_processes == 1 ? " process of the check was"
                                          : " processes of the check were";
    text += " stopped (SIGSTOP or a terminal's stop) when the limit passed, and could not run on";
  }
  return text;
}

}  // namespace nerb::harness
