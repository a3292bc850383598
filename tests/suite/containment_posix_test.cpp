// The whole suite against small hostile wrappers around the reference tool: whatever the tool
// leaves behind (daemons in sessions of their own, files written after its check ended,
// folders without permissions, floods of log), the run ends within its bound, ends every
// process it caused, removes every sandbox home, and says in its report what it had to clean
// up after the checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "platform/temp_dir.h"
#include "tests/support/process_watch_posix.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::kWrapper;

// A daemon in a session of its own that keeps the run's standard output and error open.
constexpr const char* kDaemonHoldingPipes =
    "setsid sh -c 'echo $$ >> \"$0\"; exec sleep 600' '{PIDS}' &";

struct ContainmentCase {
  std::string label;
  std::string pattern;              // a shell pattern over the tool's arguments joined by spaces
  std::string body;                 // what the tool does first; it goes on as the reference tool
  std::vector<std::string> checks;  // the checks run (--exact)
  int timeout_s = 20;
  std::chrono::seconds max_wall;                // the bound on the whole run, margin included
  std::map<std::string, std::string> failures;  // check -> start of its message; others pass
  std::vector<std::string> notes;               // the report's notes, exactly
  bool needs_non_root = false;                  // permissions stop nobody who is root
  bool relative_paths = false;  // TMPDIR and --tool given relative to the working folder
};

void PrintTo(const ContainmentCase& c, std::ostream* out) {
  *out << c.label;
}

const ContainmentCase kCases[] = {
    {"daemon_holds_the_pipes_of_a_run",
     R"("list")",
     kDaemonHoldingPipes,
     {"native_list_empty"},
     3,
     15s,
     {{"native_list_empty", "check exceeded the time limit of 3 s"}},
     {}},
    {"daemon_holds_the_pipes_of_a_receiver",
     R"("poll p2ptest "*)",
     kDaemonHoldingPipes,
     {"native_poll_and_deliver"},
     3,
     15s,
     {{"native_poll_and_deliver", "check exceeded the time limit of 3 s"}},
     {}},
    {"daemon_with_closed_streams",
     R"("setup testid")",
     "setsid -f sh -c 'echo $$ >> \"$0\"; exec sleep 40' '{PIDS}' </dev/null >/dev/null 2>&1",
     {"native_setup"},
     20,
     15s,
     {},
     {"ended 1 process(es) left running by native_setup"}},
    // The delivery finds no perch, since the receiver never registers, so the check fails and
    // its home is removed; the receiver's child then writes into the home again at once,
    // before the check's processes are ended. A longer check keeps the run going meanwhile.
    {"receiver_writes_after_its_check_ended",
     R"("poll p2ptest "*)",
     "sh -c 'while [ -d \"$0\" ]; do sleep 0.01; done; mkdir -p \"$0/late/dir\"; "
     "echo x > \"$0/late/dir/file\"; echo $$ >> \"$1\"; exec sleep 30' \"$HOME\" '{PIDS}' & "
     "exec sleep 30",
     {"native_poll_and_deliver", "deferred_send_does_not_wake_idle_poll"},
     20,
     30s,
     {{"native_poll_and_deliver", "deliver should confirm SENT:p2ptest, got: "}},
     {"ended 2 process(es) left running by native_poll_and_deliver"}},
    // A session of its own without the variables that tell its check, and a child of its
    // own: both are ended, and the note counts both. The tool goes on once both are there,
    // so that the run cannot end before the child is started.
    {"escaped_without_marks_with_a_child",
     R"("setup testid")",
     "setsid -f env -u HOME -u USERPROFILE -u QOR_HOME sh -c 'echo $$ >> \"$0\"; "
     "sleep 120 & echo $! >> \"$0\"; touch \"$0.both\"; wait' '{PIDS}' </dev/null >/dev/null "
     "2>&1; while [ ! -e '{PIDS}.both' ]; do sleep 0.01; done",
     {"native_setup"},
     20,
     15s,
     {},
     {"ended 2 process(es) left running by a check that could not be told"}},
    {"folders_without_permissions",
     R"("setup testid")",
     "mkdir -p \"$HOME/locked/empty\" \"$HOME/readonly/sub\" && echo x > \"$HOME/readonly/f\" && "
     "echo y > \"$HOME/readonly/sub/g\" && chmod 000 \"$HOME/locked/empty\" \"$HOME/locked\" && "
     "chmod 555 \"$HOME/readonly/sub\" \"$HOME/readonly\"",
     {"native_setup"},
     20,
     15s,
     {},
     {},
     true},
    // 100 KB of log on standard error before the receiver registers.
    {"verbose_receiver",
     R"("poll "*)",
     "head -c 102400 /dev/zero | tr '\\0' v >&2",
     {"native_poll_and_deliver", "native_spool_fallback", "deferred_send_does_not_wake_idle_poll"},
     20,
     40s,
     {},
     {}},
    // Every run insists on absolute paths where the suite hands it any.
    {"relative_paths",
     "*",
     "for v in \"$HOME\" \"$USERPROFILE\" \"$QOR_HOME\"; do case $v in /*) ;; *) "
     "echo \"RELATIVE:$v\" >&2; exit 97;; esac; done; "
     "grep -q '\"NERB\":\"/' \"$HOME/.claude/settings.json\" || { echo RELATIVE_TOOL >&2; exit 97; "
     "}",
     {"native_setup", "native_poll_and_deliver", "native_stop_all"},
     20,
     30s,
     {},
     {},
     false,
     true},
};

struct Report {
  std::map<std::string, std::string> events;    // check -> "ok" or "failed"
  std::map<std::string, std::string> messages;  // check -> failure message
  std::vector<std::string> notes;
};

Report from_json(const std::string& out) {
  Report report;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    const std::string kind = event.value("event", "");
    if (event.value("type", "") == "test" && kind != "started") {
      report.events[event.at("name")] = kind;
      report.messages[event.at("name")] = event.value("message", "");
    } else if (event.value("type", "") == "suite" && event.contains("notes")) {
      report.notes = event.at("notes").get<std::vector<std::string>>();
    }
  }
  return report;
}

class Containment : public ::testing::TestWithParam<ContainmentCase> {};

TEST_P(Containment, RunEndsInItsBoundAndLeavesNoProcessNoHome) {
  const ContainmentCase& c = GetParam();
  if (c.needs_non_root && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root, whom no permission stops; the platform's removal test "
                    "shows this case as another user";
  }
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-hostile-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  std::string script = filled_in(filled_in(kWrapper, "{PATTERN}", c.pattern), "{BODY}", c.body);
  script = filled_in(filled_in(script, "{PIDS}", pids.string()), "{REFERENCE}",
                     reference_tool_path().string());
  fs::path tool = write_tool(tool_dir.path(), "#!/bin/sh\n" + script);
  fs::path temp = suite_temp.path();
  if (c.relative_paths) {
    tool = fs::relative(tool, fs::current_path());
    temp = fs::relative(temp, fs::current_path());
    ASSERT_TRUE(tool.is_relative() && temp.is_relative());
  }

  std::vector<std::string> args{"--tool", tool.string(), "--format",
                                "json",   "--timeout",   std::to_string(c.timeout_s),
                                "--exact"};
  args.insert(args.end(), c.checks.begin(), c.checks.end());
  SuiteProcess suite(SuiteLaunch{args, {{"TMPDIR", temp.string()}}, {}});
  const SuiteOutcome outcome = suite.finish(c.max_wall + 60s);
  const std::vector<pid_t> recorded = read_pids(pids);
  struct KillRecorded {
    const std::vector<pid_t>& pids;
    ~KillRecorded() {
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
    }
  } kill_recorded{recorded};

  ASSERT_TRUE(outcome.finished) << "the suite was still running\n" << outcome.err;
  EXPECT_LE(outcome.wall, c.max_wall);
  EXPECT_EQ(outcome.status, c.failures.empty() ? 0 : 1) << outcome.out << outcome.err;

  const Report report = from_json(outcome.out);
  EXPECT_EQ(report.events.size(), c.checks.size()) << outcome.out;
  for (const std::string& check : c.checks) {
    SCOPED_TRACE(check);
    const auto failure = c.failures.find(check);
    if (failure == c.failures.end()) {
      EXPECT_EQ(report.events.count(check) ? report.events.at(check) : "", "ok")
          << (report.messages.count(check) ? report.messages.at(check) : "");
    } else {
      EXPECT_EQ(report.events.count(check) ? report.events.at(check) : "", "failed");
      EXPECT_TRUE(report.messages.count(check) &&
                  report.messages.at(check).starts_with(failure->second))
          << (report.messages.count(check) ? report.messages.at(check) : "");
    }
  }
  // Each leftover process is named on a line of its own under its note, where the platform
  // can tell them; the notes themselves are exact.
  std::vector<std::string> headlines;
  for (const std::string& note : report.notes) {
    if (note.starts_with("  pid ")) {
      EXPECT_FALSE(headlines.empty()) << note;
      EXPECT_NE(note.find(": "), std::string::npos) << note;
    } else {
      headlines.push_back(note);
    }
  }
  EXPECT_EQ(headlines, c.notes) << outcome.err;

  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
      << "left in the suite's temporary folder";
  EXPECT_FALSE(recorded.empty());
  for (pid_t pid : recorded) EXPECT_FALSE(is_running(pid)) << "process " << pid << " still runs";
}

INSTANTIATE_TEST_SUITE_P(Hostile, Containment, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.label; });

// At an interactive terminal, a receiver that reads its standard input must neither be
// stopped for reading the terminal from a background group nor take the terminal from the
// user.
TEST(TerminalRun, AReceiverReadingItsInputIsNotStopped) {
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-reading-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  std::string script = filled_in(kWrapper, "{PATTERN}", R"("poll "*)");
  script = filled_in(script, "{BODY}", "read -r line || true");
  script = filled_in(filled_in(script, "{PIDS}", pids.string()), "{REFERENCE}",
                     reference_tool_path().string());
  const fs::path tool = write_tool(tool_dir.path(), "#!/bin/sh\n" + script);

  SuiteLaunch launch{
      {"--tool", tool.string(), "--format", "json", "--timeout", "20", "--exact",
       "native_poll_and_deliver", "native_spool_fallback", "deferred_send_does_not_wake_idle_poll"},
      {{"TMPDIR", suite_temp.path().string()}},
      {}};
  launch.terminal_input = true;
  const SuiteOutcome outcome = run_suite(launch, 120s);
  const std::vector<pid_t> recorded = read_pids(pids);
  for (pid_t pid : recorded) ::kill(pid, SIGKILL);
  ASSERT_TRUE(outcome.finished) << outcome.err;
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const Report report = from_json(outcome.out);
  EXPECT_EQ(report.events.size(), 3u) << outcome.out;
  for (const auto& [check, event] : report.events) {
    EXPECT_EQ(event, "ok") << check << ": " << report.messages.at(check);
  }
  EXPECT_LE(outcome.wall, 40s);
  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace nerb::test
