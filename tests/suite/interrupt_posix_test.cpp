// The real suite interrupted while its checks hang in the tool: the running checks are cut
// short and named, the rest never start, and neither a sandbox home nor a process of the
// tool survives the suite.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/support/process_watch_posix.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kCheckCount = 22;
constexpr std::size_t kThreads = 2;

// Every command hangs, and a child of its own keeps the output pipes open as well. Each
// run records three process ids.
constexpr const char* kHangingTool = R"sh(echo $$ >> '{PIDS}'
sleep 600 &
echo $! >> '{PIDS}'
sleep 600 &
echo $! >> '{PIDS}'
wait
)sh";

// What a report says about an interruption.
struct Interruption {
  std::string signal;
  std::vector<std::string> cut_short;
  std::size_t not_started = 0;
  std::map<std::string, std::string> failures;  // name -> failure message
  std::set<std::string> started;                // only the JSON report tells
};

Interruption from_json(const std::string& out) {
  Interruption found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    const std::string kind = event.value("event", "");
    if (event.value("type", "") == "test") {
      const std::string name = event.at("name");
      if (kind == "started") found.started.insert(name);
      if (kind == "failed") found.failures[name] = event.at("message");
    } else if (event.contains("interrupted")) {
      found.signal = event.at("interrupted");
      found.cut_short = event.at("cut_short").get<std::vector<std::string>>();
      found.not_started = event.at("not_started");
    }
  }
  return found;
}

// "interrupted by SIGTERM: cut short a, b; 20 checks not started", and the failures
// section's "---- name ----" headings, each followed by its one-line message.
Interruption from_text(const std::string& out) {
  Interruption found;
  std::istringstream lines(out);
  const std::string lead = "interrupted by ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("---- ") && line.ends_with(" ----")) {
      std::string message;
      std::getline(lines, message);
      found.failures[line.substr(5, line.size() - 10)] = message;
    } else if (line.starts_with(lead)) {
      const std::size_t colon = line.find(": cut short ");
      const std::size_t semicolon = line.find("; ");
      if (colon == std::string::npos || semicolon == std::string::npos) continue;
      found.signal = line.substr(lead.size(), colon - lead.size());
      std::istringstream names(line.substr(colon + 12, semicolon - colon - 12));
      for (std::string name; std::getline(names, name, ',');) {
        found.cut_short.push_back(name.substr(name.starts_with(' ') ? 1 : 0));
      }
      found.not_started = std::stoul(line.substr(semicolon + 2));
    }
  }
  return found;
}

struct InterruptCase {
  std::string label;
  int signal;
  std::string signal_name;
  int status;
  std::string format;
};

// Names a case by its label instead of dumping its bytes.
void PrintTo(const InterruptCase& c, std::ostream* out) {
  *out << c.label;
}

class Interrupts : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupts, CutShortTheRunningChecksAndLeaveNothingBehind) {
  const InterruptCase& c = GetParam();
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-hanging-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  const fs::path tool =
      write_tool(tool_dir.path(), "#!/bin/sh\n" + filled_in(kHangingTool, "{PIDS}", pids.string()));

  SuiteProcess suite(SuiteLaunch{{"--tool", tool.string(), "--format", c.format, "--color", "never",
                                  "--test-threads", std::to_string(kThreads)},
                                 {{"TMPDIR", suite_temp.path().string()}},
                                 {}});
  // Both running checks are inside the tool once two runs have recorded themselves.
  ASSERT_TRUE(wait_for_pids(pids, 2 * 3, 60s)) << "the checks never reached the tool";
  suite.send(c.signal);
  const SuiteOutcome outcome = suite.finish(120s);
  ASSERT_TRUE(outcome.finished) << "the suite was still running\n" << outcome.out << outcome.err;
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;

  const Interruption report = c.format == "json" ? from_json(outcome.out) : from_text(outcome.out);
  EXPECT_EQ(report.signal, c.signal_name) << outcome.out;
  EXPECT_EQ(report.cut_short.size(), kThreads) << outcome.out;
  EXPECT_EQ(report.not_started, kCheckCount - kThreads) << outcome.out;
  EXPECT_EQ(report.failures.size(), report.cut_short.size()) << outcome.out;
  for (const std::string& name : report.cut_short) {
    EXPECT_EQ(report.failures.count(name) ? report.failures.at(name) : "(not reported)",
              "interrupted")
        << name;
  }
  if (c.format == "json") {
    EXPECT_EQ(report.started,
              std::set<std::string>(report.cut_short.begin(), report.cut_short.end()));
  }

  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
      << "left in the suite's temporary folder";
  for (pid_t pid : read_pids(pids)) EXPECT_TRUE(ends_soon(pid)) << "process " << pid;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupts,
    ::testing::Values(InterruptCase{"sigint", SIGINT, "SIGINT", 130, "json"},
                      InterruptCase{"sigterm", SIGTERM, "SIGTERM", 143, "pretty"},
                      InterruptCase{"sighup", SIGHUP, "SIGHUP", 129, "json"},
                      // Ctrl-\ at a terminal.
                      InterruptCase{"sigquit", SIGQUIT, "SIGQUIT", 131, "pretty"}),
    [](const auto& info) { return info.param.label; });

// A second interrupt ends the suite at once, without its report; it still ends what the
// checks started and removes their sandbox homes.
TEST(SecondInterrupt, EndsAtOnceAndLeavesNothingBehind) {
  for (const int signal : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const platform::TempDir tool_dir = platform::TempDir::create("nerb-hanging-tool-");
    const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
    const fs::path pids = tool_dir.path() / "pids";
    const fs::path tool = write_tool(
        tool_dir.path(), "#!/bin/sh\n" + filled_in(kHangingTool, "{PIDS}", pids.string()));
    SuiteProcess suite(
        SuiteLaunch{{"--tool", tool.string(), "--test-threads", std::to_string(kThreads)},
                    {{"TMPDIR", suite_temp.path().string()}},
                    {}});
    ASSERT_TRUE(wait_for_pids(pids, 2 * 3, 60s)) << "the checks never reached the tool";
    suite.send(signal);
    suite.send(signal);
    const SuiteOutcome outcome = suite.finish(60s);
    ASSERT_TRUE(outcome.finished) << "the suite was still running";
    EXPECT_EQ(outcome.status, signal == SIGINT ? 130 : 131) << outcome.out << outcome.err;
    EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
        << "left in the suite's temporary folder";
    for (pid_t pid : read_pids(pids)) EXPECT_TRUE(ends_soon(pid)) << "process " << pid;
  }
}

// A child that left the tool's process group and session holds the output pipe: the first
// interrupt still ends the run within moments, with its clean-up, and that child with it.
TEST(FirstInterrupt, EndsTheRunWhileAnEscapedChildHoldsThePipes) {
  if (!fs::exists("/usr/bin/setsid")) GTEST_SKIP() << "no setsid";
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-escaping-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  const fs::path escaped = tool_dir.path() / "escaped";
  // The escaped child says who it is only once it has left the group.
  constexpr const char* kEscapingTool =
      R"sh(/usr/bin/setsid sh -c "echo \$\$ >> '{ESCAPED}'; exec sleep 600" &
echo $$ >> '{PIDS}'
sleep 600 &
echo $! >> '{PIDS}'
wait
)sh";
  const fs::path tool = write_tool(
      tool_dir.path(), "#!/bin/sh\n" + filled_in(filled_in(kEscapingTool, "{PIDS}", pids.string()),
                                                 "{ESCAPED}", escaped.string()));
  struct KillEscaped {
    fs::path file;
    ~KillEscaped() {
      for (pid_t pid : read_pids(file)) ::kill(pid, SIGKILL);
    }
  } kill_escaped{escaped};

  // A check whose first run of the tool is run to completion, so it blocks on the pipes.
  SuiteProcess suite(
      SuiteLaunch{{"--tool", tool.string(), "--format", "json", "--exact", "native_list_empty"},
                  {{"TMPDIR", suite_temp.path().string()}},
                  {}});
  ASSERT_TRUE(wait_for_pids(pids, 2, 60s)) << "the check never reached the tool";
  ASSERT_TRUE(wait_for_pids(escaped, 1, 60s));
  const auto sent = std::chrono::steady_clock::now();
  suite.send(SIGINT);
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished) << "the first interrupt did not end the suite";
  EXPECT_EQ(outcome.status, 130);
  // A bound for a stuck run, with room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
  EXPECT_EQ(from_json(outcome.out).cut_short, std::vector<std::string>{"native_list_empty"});
  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
      << "left in the suite's temporary folder";
  for (pid_t pid : read_pids(pids)) EXPECT_FALSE(is_running(pid)) << "process " << pid;
  for (pid_t pid : read_pids(escaped)) EXPECT_FALSE(is_running(pid)) << "escaped " << pid;
}

// With --repeat, an interrupt that comes between two runs of the selection (no run of the
// tool going and no sandbox home made) ends the repeating as one inside a run does: the
// report is written, the status is the interrupt's, and nothing is left.
TEST(RepeatedRun, InterruptedBetweenRunsWritesItsReportAndLeavesNothing) {
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-marking-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  const fs::path ended = tool_dir.path() / "ended";
  const fs::path tool = write_tool(tool_dir.path(), "#!/bin/sh\necho $$ >> '" + pids.string() +
                                                        "'\n'" + reference_tool_path().string() +
                                                        "' \"$@\"\nstatus=$?\necho $$ >> '" +
                                                        ended.string() + "'\nexit $status\n");
  SuiteProcess suite(SuiteLaunch{{"--tool", tool.string(), "--exact", "native_setup", "--repeat",
                                  "100000", "--color", "never", "--test-threads", "1"},
                                 {{"TMPDIR", suite_temp.path().string()}},
                                 {}});
  ASSERT_TRUE(wait_for_pids(ended, 1, 60s)) << "the first run never reached the tool";
  // Stopped at a moment when every run of the tool has ended and no home is made.
  bool between = false;
  for (int attempt = 0; attempt < 20000 && !between && suite.running(); ++attempt) {
    suite.send(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // until it has stopped
    between =
        read_pids(pids).size() == read_pids(ended).size() && entries_of(suite_temp.path()).empty();
    if (between) suite.send(SIGINT);
    suite.send(SIGCONT);
    if (!between) std::this_thread::sleep_for(std::chrono::microseconds(300 + attempt % 700));
  }
  ASSERT_TRUE(between) << "never caught the suite between two runs";
  const SuiteOutcome outcome = suite.finish(60s);
  ASSERT_TRUE(outcome.finished) << "the interrupt did not end the suite";
  EXPECT_EQ(outcome.status, 130) << outcome.out << outcome.err;
  // The runs done are reported: the check once, with the count of its runs.
  EXPECT_NE(outcome.out.find("check native_setup ... "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("\nrepeated "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("\ninterrupted by SIGINT: "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("\ntest result: FAILED. "), std::string::npos) << outcome.out;
  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
      << "left in the suite's temporary folder";
  for (pid_t pid : read_pids(pids)) EXPECT_FALSE(is_running(pid)) << "process " << pid;
}

}  // namespace
}  // namespace nerb::test
