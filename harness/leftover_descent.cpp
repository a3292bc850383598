#include "harness/leftover_descent.h"

#include <optional>

namespace nerb::harness {
namespace {

report::RunRef ref_of(const std::vector<report::ProgramRun>& runs, std::size_t index) {
  const std::vector<std::string>& argv = runs[index].argv;
  return report::RunRef{index + 1, argv.empty()
                                       ? std::vector<std::string>{}
                                       : std::vector<std::string>(argv.begin() + 1, argv.end())};
}

// Whether the run's process may have started `later`: not when both starts are known and the
// run's came after (a process starts after everything it descends from).
bool started_no_later(const report::ProgramRun& run, const platform::ProcessIdentity& later) {
  if (!run.process || !run.process->start_mark || !later.start_mark) return true;
  return *run.process->start_mark <= *later.start_mark;
}

// The latest run whose own process is `who`.
std::optional<std::size_t> run_of_process(const std::vector<report::ProgramRun>& runs,
                                          const platform::ProcessIdentity& who) {
  for (std::size_t i = runs.size(); i-- > 0;) {
    if (runs[i].process && runs[i].process->same_process(who)) return i;
  }
  return std::nullopt;
}

// The latest run whose process leads the group `process` is in. A group's id stays its
// leader's while anything is in it, so no later process can have taken it meanwhile.
std::optional<std::size_t> run_leading_group(const std::vector<report::ProgramRun>& runs,
                                             const platform::ProcessIdentity& process) {
  if (process.group <= 0) return std::nullopt;
  for (std::size_t i = runs.size(); i-- > 0;) {
    const report::ProgramRun& run = runs[i];
    if (run.process && run.process->group == process.group && started_no_later(run, process)) {
      return i;
    }
  }
  return std::nullopt;
}

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool names_another_program(std::string_view command_line, std::string_view executable) {
  if (executable.empty()) return false;
  // The kernel marks the link of a program that was removed or replaced since it started.
  constexpr std::string_view kDeleted = " (deleted)";
  if (executable.ends_with(kDeleted)) executable.remove_suffix(kDeleted.size());
  const std::string_view first = command_line.substr(0, command_line.find(' '));
  return file_name(first) != file_name(executable);
}

report::LeftProcess left_process(const platform::RunningProcess& process,
                                 const std::vector<report::ProgramRun>& runs) {
  report::LeftProcess left;
  left.pid = process.identity.pid;
  left.command_line = process.command_line;
  left.executable = process.executable;
  left.executable_differs = names_another_program(process.command_line, process.executable);
  const auto told = [&](report::LeftFrom from, std::size_t index) {
    left.from = from;
    left.runs.push_back(ref_of(runs, index));
    return left;
  };
  if (const auto own = run_of_process(runs, process.identity)) {
    return told(report::LeftFrom::the_run, *own);
  }
  // The nearest ancestor that is a run's process: what it descends from, whatever group it
  // joined since.
  for (const platform::ProcessIdentity& ancestor : process.ancestors) {
    if (const auto run = run_of_process(runs, ancestor)) {
      return told(report::LeftFrom::descent, *run);
    }
  }
  if (const auto run = run_leading_group(runs, process.identity)) {
    return told(report::LeftFrom::process_group, *run);
  }
  // Left its group and lost its parents: any run of the check that had started before it.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].end == report::RunEnd::launch_error) continue;
    if (started_no_later(runs[i], process.identity)) left.runs.push_back(ref_of(runs, i));
  }
  return left;
}

}  // namespace nerb::harness
