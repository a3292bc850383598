#include "harness/left_processes.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "harness/leftover_descent.h"
#include "platform/background_threads.h"
#include "platform/path_text.h"

namespace nerb::harness {
namespace {

// How long what a check started gets to end by itself once the check is over (a tool's
// process finishing its last write) before it counts as left running.
constexpr std::chrono::milliseconds kLeftoverGrace{200};
// How often the scope is looked at meanwhile; a look costs no scan of every process.
constexpr std::chrono::milliseconds kLookEvery{5};
// How long the run's end waits, at most, for the threads that read ended processes.
constexpr std::chrono::seconds kLeftoverReaderWait{5};

// Collects what ended until nothing of `scope` runs, `within` at most; whether nothing does.
bool collect_until_quiet(platform::ProcessScope& scope, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (scope.collect_ended()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLookEvery);
  }
}

// Keeps the first of `left`'s processes that a report lists, and counts the others: a tool
// may leave any number, each with a command line of its own making.
void keep_listed(report::Leftover& left) {
  if (left.processes.size() <= report::kListedLeftProcesses) return;
  left.not_listed += left.processes.size() - report::kListedLeftProcesses;
  left.processes.resize(report::kListedLeftProcesses);
}

}  // namespace

report::Leftover end_and_name(platform::ProcessScope& scope, const report::Transcript& transcript,
                              std::string_view check) {
  const std::size_t running = scope.running_count();
  // Named while they still run.
  std::vector<report::LeftProcess> named;
  if (running != 0) {
    const std::vector<report::ProgramRun> runs = transcript.runs();
    for (const platform::RunningProcess& process : scope.running_processes()) {
      named.push_back(left_process(process, runs));
    }
  }
  scope.end_all();
  if (running == 0) return report::Leftover{check, 0, 0};
  const std::vector<platform::RunningProcess> still = scope.running_processes();
  for (report::LeftProcess& process : named) {
    process.ended = std::none_of(still.begin(), still.end(), [&](const auto& left) {
      return left.identity.pid == process.pid;
    });
  }
  report::Leftover left{check, running, std::min(running, scope.running_count()), std::move(named)};
  keep_listed(left);
  return left;
}

report::Leftover end_after_check(platform::ProcessScope& scope,
                                 const report::Transcript& transcript, std::string_view check) {
  collect_until_quiet(scope, kLeftoverGrace);
  report::Leftover left = end_and_name(scope, transcript, check);
  // What was ended is collected as soon as the reads of its output let go of it.
  collect_until_quiet(scope, kLeftoverGrace);
  return left;
}

void add_leftover(report::Leftover& left, report::Leftover later) {
  if (later.count == 0) return;
  left.check = later.check;
  left.count += later.count;
  left.not_ended += later.not_ended;
  left.processes.insert(left.processes.end(), std::make_move_iterator(later.processes.begin()),
                        std::make_move_iterator(later.processes.end()));
  left.not_listed += later.not_listed;
  keep_listed(left);
}

void remove_folders_again(platform::ProcessScope& scope, std::string_view check,
                          std::vector<report::LeftFolder>& left) {
  std::vector<std::filesystem::path> stayed = scope.remove_trees();
  // A removal short of descriptors is tried once more when every reader has let go.
  if (!stayed.empty() && platform::wait_for_background_threads(kLeftoverReaderWait)) {
    stayed = scope.remove_trees();
  }
  for (const std::filesystem::path& folder : stayed) {
    left.push_back(report::LeftFolder{check, platform::path_to_utf8(folder)});
  }
}

}  // namespace nerb::harness
