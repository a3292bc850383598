/*
 * Pairs the recorded end of one run with the recorded start of another as an Observation, without
 * comparing the two times.
 */
#include "report/run_order.h"

#include <vector>

namespace nerb::report {
namespace {

// The caller must have checked that number lies between 1 and runs.size(), since run 1 is read
// from runs[0].
RunMoment moment_of(const std::vector<ProgramRun>& runs, std::size_t number,
                    std::chrono::steady_clock::time_point at) {
  RunMoment moment;
  moment.run = number;
  const std::vector<std::string>& argv = runs[number - 1].argv;
  if (argv.size() > 1) moment.args.assign(argv.begin() + 1, argv.end());
  moment.at = at;
  return moment;
}

}  // namespace

std::optional<Observation> end_against_start(const Transcript& transcript, std::size_t ended_run,
                                             std::size_t started_run) {
  const std::vector<ProgramRun> runs = transcript.runs();
  // Zero is refused too, because the unsigned subtraction below would wrap to a huge index.
  if (ended_run == 0 || started_run == 0 || ended_run > runs.size() || started_run > runs.size())
    return std::nullopt;
  const ProgramRun& ended = runs[ended_run - 1];
  if (!ended.ended_at) return std::nullopt;
  Observation fact;
  fact.kind = ObservationKind::end_against_start;
  fact.ended = moment_of(runs, ended_run, *ended.ended_at);
  fact.started = moment_of(runs, started_run, runs[started_run - 1].started);
  return fact;
}

}  // namespace nerb::report
