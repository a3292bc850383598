#include "report/time_limit_cause.h"

#include "platform/stopped_time.h"
#include "report/timing_margin.h"

namespace nerb::report {

std::optional<std::string> time_limit_cause(const TimeLimitPassed& passed) {
  const ProgramRun* run = wound_down_run(passed);
  if (run == nullptr || run->kind != RunKind::background) return std::nullopt;
  std::string arguments;
  for (std::size_t i = 1; i < run->argv.size(); ++i) arguments += (i > 1 ? " " : "") + run->argv[i];
  const std::size_t written = run->out ? run->out->view().size() : 0;
  if (run->ended_before) {
    // What the exit watch saw: the receiver itself had ended; its output had not.
    std::string text =
        "the receiver (" + arguments + ") had exited (" + run->ended_before->describe() + ")";
    if (run->ended_before_at) {
      // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
      text += ' ';
      text +=
          std::to_string(whole_ms(platform::running_between(run->started, *run->ended_before_at)));
      text += " ms after its start";
    }
    return text + ", having written " + std::to_string(written) +
           " bytes on stdout; something it started still held its stdout open at the time "
           "limit, and the check was waiting for that output to end";
  }
  if (written == 0) return std::nullopt;
  return "the receiver (" + arguments + ") had written " + std::to_string(written) +
         " bytes on stdout and was still running at the time limit; the check was waiting for "
         "it to end";
}

}  // namespace nerb::report
