// The tool's steps in a check and the note a slow pass gets: commands by their duration, a
// receiver by how long after the last command it ended, the check's own stops left out, and
// the threshold a working tool stays far under.
#include "report/slow_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nerb::report {
namespace {

using std::chrono::milliseconds;
using Point = std::chrono::steady_clock::time_point;

Point at(long long ms) {
  return Point(milliseconds(100000 + ms));
}

ProgramRun run(RunKind kind, std::vector<std::string> argv, long long from, long long to) {
  ProgramRun made;
  made.kind = kind;
  made.argv = std::move(argv);
  made.started = at(from);
  made.ended_at = at(to);
  made.duration = milliseconds(to - from);
  made.end = RunEnd::exited;
  return made;
}

ProgramRun command(std::vector<std::string> argv, long long from, long long to) {
  return run(RunKind::to_completion, std::move(argv), from, to);
}

ProgramRun receiver(long long from, long long to) {
  return run(RunKind::background, {"nerb", "poll", "p2ptest", "--once"}, from, to);
}

struct SlowCase {
  const char* label;
  std::vector<ProgramRun> runs;
  std::optional<std::string> note;
};

TEST(SlowSteps, ANoteForEveryPassWhoseToolTookFarLongerThanAWorkingOne) {
  ProgramRun stopped = receiver(0, 9000);
  stopped.stopped_by_check = true;
  ProgramRun failed_launch = command({"nerb", "list"}, 0, 0);
  failed_launch.end = RunEnd::launch_error;
  const SlowCase cases[] = {
      {"a working tool",
       {receiver(0, 506), command({"nerb", "deliver", "p2ptest"}, 500, 505)},
       std::nullopt},
      {"a receiver that hands out 5 s after the deliver",
       {receiver(0, 5505), command({"nerb", "deliver", "p2ptest"}, 500, 505)},
       "c passed, but the tool was slow: [1] poll p2ptest --once ended 5000 ms after [2] deliver "
       "p2ptest ended (a working tool needs well under 500 ms for each)"},
      // Woken by the deliver, and seen to end before the deliver was (a loaded machine).
      {"a receiver that ends before its deliver is seen to",
       {receiver(0, 508), command({"nerb", "deliver", "p2ptest"}, 500, 512)},
       std::nullopt},
      {"just under the threshold", {command({"nerb", "setup", "a"}, 0, 499)}, std::nullopt},
      {"every command a second",
       {command({"nerb", "setup", "a"}, 0, 1000), command({"nerb", "stop", "a"}, 1000, 2004),
        command({"nerb", "list"}, 2004, 2010)},
       "c passed, but the tool was slow: [2] stop a took 1004 ms; 2 of its 3 steps took 500 ms "
       "or more (a working tool needs well under 500 ms for each)"},
      // The check's own waits and ends are not the tool's time.
      {"a receiver the check ended",
       {stopped, command({"nerb", "setup", "a"}, 0, 5)},
       std::nullopt},
      {"a launch that failed", {failed_launch}, std::nullopt},
      {"a receiver started after the last command",
       {command({"nerb", "deliver", "a"}, 0, 5), receiver(10, 710)},
       "c passed, but the tool was slow: [2] poll p2ptest --once ran 700 ms before it ended (a "
       "working tool needs well under 500 ms for each)"},
  };
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(slow_pass_note("c", tool_steps(c.runs)), c.note);
  }
}

TEST(SlowSteps, RepeatedRunsSpreadTheirSlowestStep) {
  SlowTally tally;
  EXPECT_FALSE(tally.spread());
  // The slowest step of a run: the deliver's 5 ms where the receiver ended at once.
  for (const long long late : {4, 5002, 6}) {
    tally.add({receiver(0, 505 + late), command({"nerb", "deliver", "p2ptest"}, 500, 505)});
  }
  const auto spread = tally.spread();
  ASSERT_TRUE(spread);
  EXPECT_EQ(spread->runs, 3u);
  EXPECT_EQ(spread->slow_runs, 1u);
  EXPECT_EQ(slow_spread_text(*spread),
            "slowest tool step: 5 to 5002 ms (median 6 ms) over 3 runs; 500 ms or more in 1 of 3 "
            "runs, the slowest: [1] poll p2ptest --once ended 5002 ms after [2] deliver p2ptest "
            "ended");
}

}  // namespace
}  // namespace nerb::report
