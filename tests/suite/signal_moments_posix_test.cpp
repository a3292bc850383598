// The real suite signalled outside the heart of a run: soon after it starts, at chosen moments
// of --repeat, while it writes a report that nobody reads, with its JUnit report going into a
// FIFO, and stopped with Ctrl-Z under a time limit. Every terminating signal ends it with its
// status and leaves nothing of the checks; a stop holds the checks' clocks and processes too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/process_watch_posix.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every command hangs in a child that keeps the output pipes open; each run records both ids.
constexpr const char* kHangingTool = R"sh(#!/bin/sh
echo $$ >> '{PIDS}'
sleep 600 &
echo $! >> '{PIDS}'
wait
)sh";

// The reference tool behind a wrapper that records each run's id.
fs::path wrapped_reference_tool(const fs::path& dir, const fs::path& pids) {
  return write_tool(dir, "#!/bin/sh\necho $$ >> '" + pids.string() + "'\nexec '" +
                             reference_tool_path().string() + "' \"$@\"\n");
}

// A run's temporary folders and the ids its tools recorded: nothing of either may outlive it.
struct Surroundings {
  platform::TempDir tool_dir = platform::TempDir::create("nerb-signalled-tool-");
  platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  fs::path pids = tool_dir.path() / "pids";

  std::vector<platform::EnvVar> environment() const {
    return {{"TMPDIR", suite_temp.path().string()}};
  }
  void expect_nothing_left() const {
    EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
        << "left in the suite's temporary folder";
    for (pid_t pid : read_pids(pids)) EXPECT_TRUE(ends_soon(pid)) << "process " << pid;
  }
};

// The one-letter state /proc gives a process ('T' when stopped); '?' when it is gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
}

struct EarlyCase {
  std::string label;
  std::chrono::microseconds delay;
  // The runner's shard status file is a FIFO that nobody reads: touching it blocks the suite
  // before its first check for as long as that lasts.
  bool blocked_on_shard_status = false;
};

// A signal that comes while the suite is still starting, before any check: from before
// main() on, through the option parsing and the checks of the command line (also one that
// blocks), to the start of the run. Whenever it comes, the suite ends with its status.
TEST(SignalBeforeTheFirstCheck, EndsTheSuiteWhateverItIsDoing) {
  const std::vector<EarlyCase> cases{
      {"at once", 0us},         {"after 300 us", 300us},
      {"after 1 ms", 1000us},   {"after 2 ms", 2000us},
      {"after 3 ms", 3000us},   {"after 5 ms", 5000us},
      {"after 10 ms", 10000us}, {"blocked touching the shard status file", 300000us, true},
  };
  for (const EarlyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Surroundings around;
    const fs::path tool =
        write_tool(around.tool_dir.path(), filled_in(kHangingTool, "{PIDS}", around.pids.string()));
    std::vector<platform::EnvVar> environment = around.environment();
    if (c.blocked_on_shard_status) {
      const fs::path fifo = around.tool_dir.path() / "shard-status";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      environment.push_back({"TEST_SHARD_STATUS_FILE", fifo.string()});
    }
    SuiteProcess suite(
        SuiteLaunch{{"--tool", tool.string(), "--test-threads", "2"}, environment, {}});
    std::this_thread::sleep_for(c.delay);
    suite.send(SIGTERM);
    const SuiteOutcome outcome = suite.finish(30s);
    ASSERT_TRUE(outcome.finished) << "the signal was lost\n" << outcome.err;
    EXPECT_EQ(outcome.status, 143) << outcome.err;
    around.expect_nothing_left();
  }
}

// Blocks until a folder right in `dir` is removed; false when `bound` passes first.
bool wait_for_removed_folder(int inotify, std::chrono::milliseconds bound) {
  pollfd ready{inotify, POLLIN, 0};
  alignas(inotify_event) char events[4096];
  for (const auto until = std::chrono::steady_clock::now() + bound;
       std::chrono::steady_clock::now() < until;) {
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(inotify, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_ISDIR) != 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// During --repeat, the moments around a check's home being removed are where the run ends
// one repetition and starts the next: an interrupt there still ends the repeating.
TEST(RepeatedRun, InterruptJustAfterAHomeIsRemovedEndsIt) {
  for (const auto after : {0ms, 1ms, 2ms, 3ms, 5ms, 8ms}) {
    SCOPED_TRACE(std::to_string(after.count()) + " ms after a home was removed");
    const Surroundings around;
    const fs::path tool = wrapped_reference_tool(around.tool_dir.path(), around.pids);
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, around.suite_temp.path().c_str(), IN_DELETE), 0);
    SuiteProcess suite(SuiteLaunch{{"--tool", tool.string(), "--exact", "native_setup", "--repeat",
                                    "100000", "--test-threads", "1"},
                                   around.environment(),
                                   {}});
    // A few repetitions in, so that the run is well under way.
    for (int removed = 0; removed < 3; ++removed) {
      ASSERT_TRUE(wait_for_removed_folder(inotify, 60000ms)) << "no home was removed";
    }
    ::close(inotify);
    std::this_thread::sleep_for(after);
    suite.send(SIGINT);
    const SuiteOutcome outcome = suite.finish(30s);
    ASSERT_TRUE(outcome.finished) << "the interrupt was lost";
    EXPECT_EQ(outcome.status, 130) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("\ninterrupted by SIGINT"), std::string::npos) << outcome.out;
    around.expect_nothing_left();
  }
}

struct BlockedReportCase {
  std::string label;
  std::vector<std::string> args;
  std::vector<int> signals;
  int status;
};

void PrintTo(const BlockedReportCase& c, std::ostream* out) {
  *out << c.label;
}

class BlockedReport : public ::testing::TestWithParam<BlockedReportCase> {};

// Standard output into a pipe that nobody reads: the suite blocks writing its report, and the
// first interrupt still ends it (after a bounded wind-down), a second one at once.
TEST_P(BlockedReport, InterruptsStillEndTheSuite) {
  const BlockedReportCase& c = GetParam();
  const Surroundings around;
  // Every check fails at once, each with a megabyte of output to quote in the report.
  const fs::path tool =
      write_tool(around.tool_dir.path(), "#!/bin/sh\necho $$ >> '" + around.pids.string() +
                                             "'\nhead -c 1000000 /dev/zero | tr '\\0' x\nexit 3\n");
  std::vector<std::string> args{"--tool", tool.string(), "--format", "json", "--test-threads", "2"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  SuiteLaunch launch{args, around.environment(), {}};
  launch.output_unread = true;
  SuiteProcess suite(launch);
  // Full (a pipe's pages may be partly used): the suite's next write there blocks, and what
  // waits in the pipe stops growing.
  constexpr std::size_t kNearlyFull = 48 * 1024;
  std::size_t seen = 0;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1s);
    const std::size_t now = suite.unread_output_bytes();
    if (now >= kNearlyFull && now == seen) break;
    seen = now;
  }
  ASSERT_GE(seen, kNearlyFull) << "the report never filled the pipe";
  ASSERT_TRUE(suite.running()) << "the suite never blocked on its report";
  // Apart, so that each is taken before the next comes: two pending at once are taken in the
  // order of their numbers.
  for (std::size_t i = 0; i < c.signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    suite.send(c.signals[i]);
  }
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished) << "the interrupt was lost\n" << outcome.err;
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  around.expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BlockedReport,
    ::testing::Values(
        // The repeating is over and its report is being written.
        BlockedReportCase{"repeat_report_sigint", {"--repeat", "2"}, {SIGINT}, 130},
        BlockedReportCase{"repeat_report_sigint_twice", {"--repeat", "2"}, {SIGINT, SIGINT}, 130},
        // The run loop itself waits on the report of a finished check.
        BlockedReportCase{"run_report_sigterm", {}, {SIGTERM}, 143},
        BlockedReportCase{"run_report_sigterm_then_sigint", {}, {SIGTERM, SIGINT}, 143}),
    [](const auto& info) { return info.param.label; });

// Reads the FIFO at `path` from before the suite opens it to the end of the file, as `cat`
// started ahead of the suite would. The open never waits; poll() reports no end before the
// first writer has come.
std::string read_fifo_to_end(const fs::path& path, std::promise<void>& opened) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  opened.set_value();
  if (fd < 0) return "(could not open the FIFO)";
  std::string text;
  pollfd ready{fd, POLLIN, 0};
  for (const auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until;) {
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// --junit naming a FIFO: the check of the destination never waits for a reader; with none,
// the suite refuses it at once; with one, the reader gets the whole report as one stream.
TEST(JunitIntoFifo, NeverWaitsAndHandsItsReaderOneWholeReport) {
  for (const bool with_reader : {false, true}) {
    SCOPED_TRACE(with_reader ? "one reader" : "no reader");
    const Surroundings around;
    const fs::path tool = wrapped_reference_tool(around.tool_dir.path(), around.pids);
    const fs::path fifo = around.tool_dir.path() / "junit.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> opened;
    std::future<std::string> read;
    if (with_reader) {
      read = std::async(std::launch::async, read_fifo_to_end, fifo, std::ref(opened));
      opened.get_future().wait();
    }
    const SuiteOutcome outcome = run_suite(
        SuiteLaunch{{"--tool", tool.string(), "--exact", "native_setup", "--junit", fifo.string()},
                    around.environment(),
                    {}},
        30s);
    ASSERT_TRUE(outcome.finished) << "the suite waited on the FIFO";
    if (with_reader) {
      EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
      ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the reader never saw an end";
      const std::string report = read.get();
      EXPECT_EQ(report.rfind("<?xml", 0), 0u) << report;
      EXPECT_NE(report.find("native_setup"), std::string::npos) << report;
      EXPECT_TRUE(report.ends_with("</testsuites>\n")) << report;
    } else {
      EXPECT_EQ(outcome.status, 2) << outcome.err;
      EXPECT_NE(outcome.err.find("error: --junit: cannot write '" + fifo.string() +
                                 "': it is a FIFO that no process reads"),
                std::string::npos)
          << outcome.err;
      EXPECT_EQ(read_pids(around.pids), std::vector<pid_t>{}) << "a check ran";
    }
    around.expect_nothing_left();
  }
}

struct JobStopCase {
  std::string label;
  std::vector<std::string> args;
  std::string not_said;  // what a stop counted as the check's time would make the report say
};

void PrintTo(const JobStopCase& c, std::ostream* out) {
  *out << c.label;
}

class JobStop : public ::testing::TestWithParam<JobStopCase> {};

// Ctrl-Z for 4 s while a check of 2 s runs under a limit of 3 s: the check's processes stop
// with the suite, its clocks hold, and once continued it passes as if never stopped.
TEST_P(JobStop, HoldsTheChecksProcessesAndClocks) {
  const JobStopCase& c = GetParam();
  const Surroundings around;
  const fs::path mark = around.tool_dir.path() / "slept";
  const fs::path tool =
      write_tool(around.tool_dir.path(),
                 "#!/bin/sh\nif [ ! -e '" + mark.string() + "' ]; then\n  : > '" + mark.string() +
                     "'\n  echo $$ >> '" + around.pids.string() + "'\n  sleep 2 &\n  echo $! >> '" +
                     around.pids.string() + "'\n  wait\nfi\nexec '" +
                     reference_tool_path().string() + "' \"$@\"\n");
  std::vector<std::string> args{"--tool",       tool.string(), "--exact",
                                "native_setup", "--color",     "never"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  SuiteLaunch launch{args, around.environment(), {}};
  launch.own_group = true;  // a job of its own, which a stop can hold wherever the test runs
  SuiteProcess suite(launch);
  ASSERT_TRUE(wait_for_pids(around.pids, 2, 60s)) << "the check never reached the tool";
  std::this_thread::sleep_for(300ms);
  suite.send(SIGTSTP);
  std::this_thread::sleep_for(4s);
  const std::vector<pid_t> tool_pids = read_pids(around.pids);
  for (pid_t pid : tool_pids) EXPECT_EQ(process_state(pid), 'T') << "tool process " << pid;
  suite.send(SIGCONT);
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("check native_setup ... ok"), std::string::npos) << outcome.out;
  EXPECT_EQ((outcome.out + outcome.err).find(c.not_said), std::string::npos)
      << outcome.out << outcome.err;
  around.expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, JobStop,
    ::testing::Values(JobStopCase{"time_limit", {"--timeout", "3"}, "time limit"},
                      JobStopCase{"slow_note", {"--slow-note", "3"}, "has been running for"}),
    [](const auto& info) { return info.param.label; });

// The first run of native_setup records its id and its child's and sleeps 2 s, doing
// `before` first; the runs after it are the reference tool's.
fs::path sleeping_setup_tool(const Surroundings& around, const std::string& before) {
  const fs::path mark = around.tool_dir.path() / "slept";
  return write_tool(around.tool_dir.path(),
                    "#!/bin/sh\nif [ ! -e '" + mark.string() + "' ]; then\n  : > '" +
                        mark.string() + "'\n  echo $$ >> '" + around.pids.string() + "'\n  " +
                        before + "\n  sleep 2 &\n  echo $! >> '" + around.pids.string() +
                        "'\n  wait\nfi\nexec '" + reference_tool_path().string() + "' \"$@\"\n");
}

struct LooseStopCase {
  std::string label;
  bool own_session;    // a `setsid` step: the suite's group is orphaned
  std::string before;  // what the tool does first
  // Sent by the test `rounds` times, round r with r times 100 us between each: one of them
  // comes while the suite is busy with the one before.
  std::vector<int> signals;
  int rounds;
};

void PrintTo(const LooseStopCase& c, std::ostream* out) {
  *out << c.label;
}

class StopThatCannotStick : public ::testing::TestWithParam<LooseStopCase> {};

// A Ctrl-Z the system would discard (an orphaned group), one a check's own process sends, and
// one continued while the suite is still stopping the checks' processes: none leaves the suite
// or the tool stopped, and the check passes with nobody to continue them.
TEST_P(StopThatCannotStick, LeavesTheSuiteRunning) {
  const LooseStopCase& c = GetParam();
  const Surroundings around;
  const fs::path tool = sleeping_setup_tool(around, c.before);
  SuiteLaunch launch{{"--tool", tool.string(), "--exact", "native_setup", "--color", "never"},
                     around.environment(),
                     {}};
  launch.own_session = c.own_session;
  launch.own_group = !c.own_session;
  SuiteProcess suite(launch);
  ASSERT_TRUE(wait_for_pids(around.pids, 2, 60s)) << "the check never reached the tool";
  for (int round = 0; round < c.rounds; ++round) {
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(round * 100us);
      suite.send(c.signals[i]);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(process_state(suite.pid()), 'T') << "round " << round;
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(process_state(suite.pid()), 'T');
  for (const pid_t pid : read_pids(around.pids)) EXPECT_NE(process_state(pid), 'T') << pid;
  const SuiteOutcome outcome = suite.finish(30s);
  ASSERT_TRUE(outcome.finished) << "the suite stayed stopped";
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("check native_setup ... ok"), std::string::npos) << outcome.out;
  around.expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopThatCannotStick,
    ::testing::Values(LooseStopCase{"orphaned_group", true, ":", {SIGTSTP}, 1},
                      LooseStopCase{"sent_by_the_tool", false, "kill -TSTP $PPID", {}, 1},
                      LooseStopCase{
                          "continued_while_stopping", false, ":", {SIGTSTP, SIGCONT}, 20}),
    [](const auto& info) { return info.param.label; });

// A Ctrl-Z of 3 s during the wake of the deferred-send check: the receiver, which ends 1.5 s
// after it hands out its messages, is stopped with the suite, and the 2 s it has to end count
// the time it could run.
TEST(JobStopDuringTheWake, LeavesTheWakeDeadlineItsRunningTime) {
  const Surroundings around;
  const fs::path sent = around.tool_dir.path() / "sent";
  const std::string reference = reference_tool_path().string();
  const fs::path tool = write_tool(around.tool_dir.path(),
                                   "#!/bin/sh\ncase \"$*\" in\n"
                                   "  *--deferred*) ;;\n"
                                   "  *'poll parent'*) '" +
                                       reference +
                                       "' \"$@\"; s=$?; sleep 1.5; exit $s ;;\n"
                                       "  *'send parent'*) '" +
                                       reference + "' \"$@\"; s=$?; : > '" + sent.string() +
                                       "'; exit $s ;;\n"
                                       "esac\nexec '" +
                                       reference + "' \"$@\"\n");
  SuiteLaunch launch{{"--tool", tool.string(), "--exact", "deferred_send_does_not_wake_idle_poll",
                      "--color", "never"},
                     around.environment(),
                     {}};
  launch.own_group = true;
  SuiteProcess suite(launch);
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !fs::exists(sent) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(sent)) << "the normal send never came";
  std::this_thread::sleep_for(300ms);
  suite.send(SIGTSTP);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(process_state(suite.pid()), 'T') << "the Ctrl-Z did not stop the suite";
  suite.send(SIGCONT);
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("check deferred_send_does_not_wake_idle_poll ... ok"),
            std::string::npos)
      << outcome.out;
  around.expect_nothing_left();
}

// The wind-down after a first interrupt is bounded by 10 s of running: a Ctrl-Z longer than
// that, soon after the interrupt, leaves the suite the rest of its time once continued.
TEST(WindDownBound, CountsTheTimeTheSuiteRan) {
  const Surroundings around;
  // Every check fails at once with a megabyte to quote: the report fills a pipe nobody reads.
  const fs::path tool =
      write_tool(around.tool_dir.path(), "#!/bin/sh\necho $$ >> '" + around.pids.string() +
                                             "'\nhead -c 1000000 /dev/zero | tr '\\0' x\nexit 3\n");
  SuiteLaunch launch{{"--tool", tool.string(), "--format", "json", "--test-threads", "2"},
                     around.environment(),
                     {}};
  launch.output_unread = true;
  launch.own_group = true;
  SuiteProcess suite(launch);
  constexpr std::size_t kNearlyFull = 48 * 1024;
  std::size_t seen = 0;
  for (auto until = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1s);
    const std::size_t now = suite.unread_output_bytes();
    if (now >= kNearlyFull && now == seen) break;
    seen = now;
  }
  ASSERT_GE(seen, kNearlyFull) << "the report never filled the pipe";
  suite.send(SIGINT);
  std::this_thread::sleep_for(300ms);
  suite.send(SIGTSTP);
  std::this_thread::sleep_for(11s);
  ASSERT_EQ(process_state(suite.pid()), 'T') << "the Ctrl-Z did not stop the suite";
  suite.send(SIGCONT);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(suite.running()) << "the stopped time was counted against the wind-down";
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished) << "the wind-down was never bounded";
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  around.expect_nothing_left();
}

}  // namespace
}  // namespace nerb::test
