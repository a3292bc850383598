/*
 * Describes a background run that had written on stdout and was still going when the time limit
 * passed, or gives nothing.
 */
#include "report/time_limit_cause.h"

namespace nerb::report {

std::optional<std::string> time_limit_cause(const TimeLimitPassed& passed) {
  const ProgramRun* run = wound_down_run(passed);
  if (run == nullptr || run->kind != RunKind::background || run->ended_before) return std::nullopt;
  if (!run->out || run->out->view().empty()) return std::nullopt;
  std::string arguments;
  // Starts at 1 to leave out the program itself: {"prog", "poll", "--once"} gives "poll --once".
  for (std::size_t i = 1; i < run->argv.size(); ++i) arguments += (i > 1 ? " " : "") + run->argv[i];
  return "the receiver (" + arguments + ") had written " + std::to_string(run->out->view().size()) +
         " bytes on stdout and was still running at the time limit; the check was waiting for "
         "it to end";
}

}  // namespace nerb::report
