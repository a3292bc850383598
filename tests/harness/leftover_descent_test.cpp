// Which run a leftover process is named under: told by its own process, its parents or its
// group, with start marks that keep a reused id from passing for a run's process, and the
// runs it may have come from when none of those tells.
#include "harness/leftover_descent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nerb::harness {
namespace {

platform::ProcessIdentity who(std::int64_t pid, std::int64_t group, std::uint64_t mark) {
  return platform::ProcessIdentity{pid, group, mark};
}

report::ProgramRun run_of(std::vector<std::string> argv, platform::ProcessIdentity process) {
  report::ProgramRun run;
  run.argv = std::move(argv);
  run.process = process;
  run.end = report::RunEnd::exited;
  return run;
}

// A check that ran setup (pid 100, started at tick 10), deliver (200, tick 20) and a clean-up
// stop (300, tick 30); a launch that failed has no process.
std::vector<report::ProgramRun> check_runs() {
  std::vector<report::ProgramRun> runs = {
      run_of({"nerb", "setup", "a"}, who(100, 100, 10)),
      run_of({"nerb", "deliver", "a", "b"}, who(200, 200, 20)),
      run_of({"nerb", "stop", "a"}, who(300, 300, 30)),
  };
  report::ProgramRun failed;
  failed.argv = {"nerb", "list"};
  failed.end = report::RunEnd::launch_error;
  runs.push_back(failed);
  return runs;
}

struct DescentCase {
  const char* label;
  platform::RunningProcess process;
  report::LeftFrom from;
  std::vector<std::size_t> runs;  // the run numbers named, counted from 1
};

platform::RunningProcess left(platform::ProcessIdentity identity,
                              std::vector<platform::ProcessIdentity> ancestors = {}) {
  return platform::RunningProcess{identity, "sleep 300", "/usr/bin/sleep", std::move(ancestors)};
}

TEST(LeftoverDescent, NamesTheRunItCameFromAndNeverTheLatestByTime) {
  const DescentCase cases[] = {
      // Started during the clean-up's time, but in setup's group: setup's.
      {"in setup's group, started late",
       left(who(400, 100, 35)),
       report::LeftFrom::process_group,
       {1}},
      {"the deliver's own process", left(who(200, 200, 20)), report::LeftFrom::the_run, {2}},
      // Its parents lead to the deliver, whatever group it joined (setup's here).
      {"below the deliver, in setup's group",
       left(who(401, 100, 25), {who(350, 100, 22), who(200, 200, 20)}),
       report::LeftFrom::descent,
       {2}},
      // An ancestor with the deliver's id but a later start is another process: the group
      // tells.
      {"a reused id among its parents",
       left(who(402, 300, 40), {who(200, 999, 38)}),
       report::LeftFrom::process_group,
       {3}},
      // A group led by a run's id that started after the process is not that run's.
      {"a group id no run's start fits",
       left(who(403, 300, 25)),
       report::LeftFrom::not_told,
       {1, 2}},
      {"its own session, its parents gone",
       left(who(404, 404, 25)),
       report::LeftFrom::not_told,
       {1, 2}},
      {"started before all but setup", left(who(405, 405, 15)), report::LeftFrom::not_told, {1}},
      // Without start marks nothing can be left out.
      {"no start known",
       left(platform::ProcessIdentity{406, 406, std::nullopt}),
       report::LeftFrom::not_told,
       {1, 2, 3}},
  };
  const std::vector<report::ProgramRun> runs = check_runs();
  for (const DescentCase& c : cases) {
    SCOPED_TRACE(c.label);
    const report::LeftProcess named = left_process(c.process, runs);
    EXPECT_EQ(named.pid, c.process.identity.pid);
    EXPECT_EQ(named.from, c.from);
    std::vector<std::size_t> numbers;
    for (const report::RunRef& run : named.runs) numbers.push_back(run.number);
    EXPECT_EQ(numbers, c.runs);
  }
  const report::LeftProcess setup = left_process(left(who(400, 100, 35)), runs);
  ASSERT_EQ(setup.runs.size(), 1u);
  EXPECT_EQ(report::run_label(setup.runs.front()), "[1] setup a");
}

TEST(LeftoverDescent, NamesTheExecutableWhereTheCommandLineClaimsAnother) {
  const struct {
    const char* command_line;
    const char* executable;
    bool differs;
  } cases[] = {
      {"sleep 300", "/usr/bin/sleep", false},
      {"/usr/bin/sleep 300", "/usr/bin/sleep", false},
      {"sleep 300", "/usr/bin/sleep (deleted)", false},
      {"nerb listen p2ptest", "/usr/bin/perl", true},
      {"", "/usr/bin/perl", true},
      {"sleep 300", "", false},  // not known: nothing said
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command_line) + " / " + c.executable);
    EXPECT_EQ(names_another_program(c.command_line, c.executable), c.differs);
  }
}

}  // namespace
}  // namespace nerb::harness
