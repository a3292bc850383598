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
  const std::string_view all = bytes->view();
  text += " (" + std::to_string(all.size()) + " bytes)";
  if (all.empty()) return text + ": empty";
  if (all.size() > kQuotedTail) {
    return text + ", ending: \"..." + visible(all.substr(all.size() - kQuotedTail)) + "\"";
  }
  return text + ": \"" + visible(all) + "\"";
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

std::string stopped_processes_text(std::size_t stopped) {
  std::string text = "\n  ";
  text += std::to_string(stopped);
  text += stopped == 1 ? " process of the check was" : " processes of the check were";
  text += " stopped (SIGSTOP or a terminal's stop) when the limit passed, and could not run on";
  return text;
}

}  // namespace nerb::harness
