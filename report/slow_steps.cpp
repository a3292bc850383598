/*
 * Works out how long the tool took over each command of a check and words the slowest. tool_steps
 * turns a transcript's runs into timed steps, slowest_step picks one and step_text words it.
 * slow_pass_note applies this to a single passed check. Across repetitions, SlowTally::add keeps
 * one slowest time per call, and spread sums them up for slow_spread_text. A step that takes
 * exactly kSlowStep already counts as slow throughout.
 */
#include "report/slow_steps.h"

#include <algorithm>

#include "platform/stopped_time.h"
#include "report/timing_margin.h"

namespace nerb::report {
namespace {

std::vector<std::string> args_of(const ProgramRun& run) {
  // With an empty argv, begin() + 1 would lie past the end.
  if (run.argv.empty()) return {};
  return std::vector<std::string>(run.argv.begin() + 1, run.argv.end());
}

std::string label(std::size_t number, const std::vector<std::string>& args) {
  std::string text = "[";
  text += std::to_string(number);
  text += ']';
  for (const std::string& arg : args) {
    text += ' ';
    text += arg;
  }
  return text;
}

std::string ms(std::chrono::nanoseconds span) {
  return std::to_string(whole_ms(span)) + " ms";
}

bool is_slow(const ToolStep& step) {
  return step.took >= kSlowStep;
}

}  // namespace

std::vector<ToolStep> tool_steps(const std::vector<ProgramRun>& runs) {
  std::vector<ToolStep> steps;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramRun& run = runs[i];
    // Runs that did not exit, or whose end is unknown, give no step; the code below relies on this
    // when it reads *run.ended_at.
    if (run.end != RunEnd::exited || !run.ended_at) continue;
    // The number is the place in the transcript, so it stays right when earlier runs were skipped.
    // The time starts as the whole duration, and a background run replaces it below if a command
    // ran meanwhile.
    ToolStep step{i + 1, args_of(run), run.kind == RunKind::background, 0, {}, run.duration};
    if (step.background) {
      // Ended by the check itself: how long it ran is the check's doing.
      if (run.stopped_by_check) continue;
      // The latest moment of a command while it ran: the end of one that ended before it,
      // or the start of one it ended before (a command that woke it may be seen to end
      // after it); it is timed from there.
      std::optional<std::chrono::steady_clock::time_point> from;
      // Say the background run lasts from 0 to 100 ms, one command runs from 10 to 40 and another
      // from 60 to 105. The first offers its end, 40; the second ended too late and offers its
      // start, 60. The later moment wins, so the step is timed from 60 and after_start is true.
      for (std::size_t j = 0; j < runs.size(); ++j) {
        const ProgramRun& other = runs[j];
        // Leaves out the run itself as well, since it is a background run.
        if (other.kind == RunKind::background || !other.ended_at) continue;
        if (other.started < run.started || other.started > *run.ended_at) continue;
        const bool ended_before = *other.ended_at <= *run.ended_at;
        const auto moment = ended_before ? *other.ended_at : other.started;
        // On a tie the command later in the transcript wins.
        if (!from || moment >= *from) {
          from = moment;
          step.after = j + 1;
          step.after_start = !ended_before;
        }
      }
      // Zero means no command was found, as runs are numbered from 1; from is set whenever after
      // is.
      if (step.after != 0) {
        step.after_args = args_of(runs[step.after - 1]);
        step.took = std::max(platform::running_between(*from, *run.ended_at),
                             std::chrono::steady_clock::duration{0});
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::optional<ToolStep> slowest_step(const std::vector<ToolStep>& steps) {
  // Of equally slow steps max_element gives the first, and for an empty list it gives end().
  const auto most =
      std::max_element(steps.begin(), steps.end(),
                       [](const ToolStep& a, const ToolStep& b) { return a.took < b.took; });
  if (most == steps.end()) return std::nullopt;
  return *most;
}

std::string step_text(const ToolStep& step) {
  const std::string run = label(step.run, step.args);
  if (!step.background) return run + " took " + ms(step.took);
  if (step.after == 0) return run + " ran " + ms(step.took) + " before it ended";
  return run + " ended " + ms(step.took) + " after " + label(step.after, step.after_args) +
         (step.after_start ? " started" : " ended");
}

std::optional<std::string> slow_pass_note(std::string_view check,
                                          const std::vector<ToolStep>& steps) {
  const std::optional<ToolStep> most = slowest_step(steps);
  // If the slowest step is under the threshold, so are the others, and there is nothing to tell.
  if (!most || !is_slow(*most)) return std::nullopt;
  const std::size_t slow =
      static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), is_slow));
  std::string note = std::string(check) + " passed, but the tool was slow: " + step_text(*most);
  // A single slow step is the one already described, so a count would add nothing.
  if (slow > 1) {
    note += "; " + std::to_string(slow) + " of its " + std::to_string(steps.size()) +
            " steps took " + ms(kSlowStep) + " or more";
  }
  return note + " (a working tool needs well under " + ms(kSlowStep) + " for each)";
}

void SlowTally::add(const std::vector<ProgramRun>& runs) {
  const std::optional<ToolStep> most = slowest_step(tool_steps(runs));
  // Runs that yield no step are left out, so the spread's number of runs can be lower than the
  // number of calls.
  if (!most) return;
  slowest_.push_back(most->took);
  // The strict comparison keeps the earlier step when two calls tie.
  if (!most_ || most->took > most_->took) most_ = most;
}

std::optional<SlowSpread> SlowTally::spread() const {
  if (slowest_.empty()) return std::nullopt;
  // Sorts a copy, as this method is const. The check above matters, because front() and back()
  // need at least one element.
  std::vector<std::chrono::nanoseconds> sorted = slowest_;
  std::sort(sorted.begin(), sorted.end());
  SlowSpread spread;
  spread.runs = sorted.size();
  spread.slow_runs = static_cast<std::size_t>(
      std::count_if(sorted.begin(), sorted.end(), [](auto took) { return took >= kSlowStep; }));
  spread.least = sorted.front();
  // For an even count this is the upper of the two middle values, not their mean: of 100, 200, 300
  // and 400 ms it takes index 2, 300 ms.
  spread.median = sorted[sorted.size() / 2];
  spread.most = sorted.back();
  spread.most_text = most_ ? step_text(*most_) : std::string();
  return spread;
}

std::string slow_spread_text(const SlowSpread& spread) {
  std::string text = "slowest tool step: " + std::to_string(whole_ms(spread.least)) + " to " +
                     ms(spread.most) + " (median " + ms(spread.median) + ") over " +
                     std::to_string(spread.runs) + (spread.runs == 1 ? " run" : " runs");
  // most_text is added just when some run was slow; otherwise the range and median stand alone.
  if (spread.slow_runs == 0) return text;
  return text + "; " + ms(kSlowStep) + " or more in " + std::to_string(spread.slow_runs) + " of " +
         std::to_string(spread.runs) + (spread.runs == 1 ? " run" : " runs") +
         ", the slowest: " + spread.most_text;
}

}  // namespace nerb::report
