#include "report/run_order.h"

#include <vector>

#include "platform/stopped_time.h"
#include "report/timing_margin.h"
#include "report/transcript_text.h"

namespace nerb::report {
namespace {

// "[4] send dozer nudger": the run's number and its arguments after the program.
std::string run_named(const std::vector<ProgramRun>& runs, std::size_t number) {
  std::string text = "[";
  text += std::to_string(number);
  text += ']';
  const ProgramRun& run = runs[number - 1];
  for (std::size_t i = 1; i < run.argv.size(); ++i) {
    text += ' ';
    text += visible(run.argv[i]);
  }
  return text;
}

}  // namespace

std::optional<std::string> end_against_start(const Transcript& transcript, std::size_t ended_run,
                                             std::size_t started_run) {
  const std::vector<ProgramRun> runs = transcript.runs();
  if (ended_run == 0 || started_run == 0 || ended_run > runs.size() || started_run > runs.size())
    return std::nullopt;
  const ProgramRun& ended = runs[ended_run - 1];
  const ProgramRun& started = runs[started_run - 1];
  if (!ended.ended_at) return std::nullopt;
  const auto origin = transcript.origin();
  // On the running clock, as every time in a report: a Ctrl-Z between them is left out.
  const long long end_ms = whole_ms(platform::running_between(origin, *ended.ended_at));
  const long long start_ms = whole_ms(platform::running_between(origin, started.started));
  const bool after = end_ms >= start_ms;
  return run_named(runs, ended_run) + " ended at +" + std::to_string(end_ms) + " ms, " +
         std::to_string(after ? end_ms - start_ms : start_ms - end_ms) + " ms " +
         (after ? "after " : "before ") + run_named(runs, started_run) + " started (+" +
         std::to_string(start_ms) + " ms)";
}

}  // namespace nerb::report
