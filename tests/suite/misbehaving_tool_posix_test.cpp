// The whole suite against a tool that misbehaves on one command line and otherwise hands
// over to the reference tool: the fault is reported under the one check that ran that
// command, every other check passes, and nothing is left behind.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/support/process_watch_posix.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kCheckCount = 22;

using test::kWrapper;

constexpr const char* kGrandchildHoldsPipes = "sleep 600 & echo $! >> '{PIDS}'";

struct MisbehaviourCase {
  std::string label;
  std::string pattern;  // a shell pattern over the tool's arguments joined by spaces
  std::string body;     // what the tool does first; it goes on as the reference tool
  std::string check;    // the only check that runs a matching command line
  std::string message;  // its expected failure message; empty: it passes all the same
  int timeout_s = 10;
  // The message only begins with `message`: a time-out goes on with the run in flight.
  bool prefix = false;
  // What such a message must end with; empty: anything.
  std::string ending = {};
  std::vector<std::string> options = {};  // given to the suite besides the tool and format
};

// Names a case by its label instead of dumping its bytes.
void PrintTo(const MisbehaviourCase& c, std::ostream* out) {
  *out << c.label;
}

const MisbehaviourCase kCases[] = {
    {"floods_both_streams",
     R"("stop --all")",
     // 256 MiB on each stream at once, then a wrong exit code: all of it is read.
     "head -c 268435456 /dev/zero | tr '\\0' x & "
     "head -c 268435456 /dev/zero | tr '\\0' x >&2; wait; exit 3",
     "native_stop_all",
     "assertion `left == right` failed: stop --all should exit 0\n  left: 3\n right: 0",
     60,
     false,
     "",
     {"--output-limit", "300"}},
    {"writes_without_end", R"("stop --all")", "echo $$ >> '{PIDS}'; exec yes", "native_stop_all",
     "failed to run nerb stop --all: the run was ended when its standard output passed 96 MiB, "
     "the most the suite keeps of one stream (--output-limit)",
     60},
    {"receiver_writes_without_end", R"("poll p2ptest "*)", "yes >&2 & echo $! >> '{PIDS}'",
     "native_poll_and_deliver",
     "failed to wait for poll: the run was ended when its standard error passed 96 MiB, the "
     "most the suite keeps of one stream (--output-limit)",
     60},
    {"grandchild_holds_run_output", R"("list")", kGrandchildHoldsPipes, "native_list_empty",
     "check exceeded the time limit of 10 s while running: {TOOL} list\n  it had run for ", 10,
     true,
     // The tool itself ended; only what it left behind held the run open.
     "; the child itself had ended (exit code: 0) and something it started still held its "
     "output open"},
    {"grandchild_holds_receiver_output", R"("poll p2ptest "*)", kGrandchildHoldsPipes,
     "native_poll_and_deliver",
     "check exceeded the time limit of 10 s while running: {TOOL} poll p2ptest --setup --once\n"
     "  it had run for ",
     10, true},
    // A tool that stops itself never runs on: the time-out says so.
    {"stops_itself", R"("list")", "echo $$ >> '{PIDS}'; kill -STOP $$", "native_list_empty",
     "check exceeded the time limit of 3 s while running: {TOOL} list\n  it had run for ", 3, true,
     "\n  1 process of the check was stopped (SIGSTOP or a terminal's stop) when the limit "
     "passed, and could not run on"},
    {"ignores_its_input", R"("deliver nosuchid fromid")", "exec 0</dev/null",
     "native_deliver_no_target", ""},
    {"crashes", R"("live signoff true")", "kill -SEGV $$",
     "native_live_signoff_with_true_as_first_arg",
     "assertion `left == right` failed: signoff true should exit 1 when resolution fails\n"
     "  left: -1\n right: 1"},
};

struct Verdict {
  std::string event;  // "ok" or "failed"
  std::string message;
  int reports = 0;
};

std::map<std::string, Verdict> verdicts(const std::string& out) {
  std::map<std::string, Verdict> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    const std::string kind = event.value("event", "");
    if (event.value("type", "") != "test" || kind == "started") continue;
    Verdict& verdict = found[event.at("name")];
    verdict.event = kind;
    verdict.message = event.value("message", "");
    ++verdict.reports;
  }
  return found;
}

class MisbehavingTool : public ::testing::TestWithParam<MisbehaviourCase> {};

TEST_P(MisbehavingTool, IsReportedUnderItsCheckAloneAndLeavesNothingBehind) {
  const MisbehaviourCase& c = GetParam();
  const platform::TempDir tool_dir = platform::TempDir::create("nerb-misbehaving-tool-");
  const platform::TempDir suite_temp = platform::TempDir::create("nerb-suite-temp-");
  const fs::path pids = tool_dir.path() / "pids";
  std::string script = filled_in(filled_in(kWrapper, "{PATTERN}", c.pattern), "{BODY}", c.body);
  script = filled_in(filled_in(script, "{PIDS}", pids.string()), "{REFERENCE}",
                     reference_tool_path().string());
  const fs::path tool = write_tool(tool_dir.path(), "#!/bin/sh\n" + script);

  std::vector<std::string> args{"--tool", tool.string(), "--format",
                                "json",   "--timeout",   std::to_string(c.timeout_s)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  SuiteProcess suite(SuiteLaunch{std::move(args), {{"TMPDIR", suite_temp.path().string()}}, {}});
  const SuiteOutcome outcome = suite.finish(std::chrono::seconds(c.timeout_s) + 300s);
  ASSERT_TRUE(outcome.finished) << "the suite was still running\n" << outcome.err;
  EXPECT_EQ(outcome.status, c.message.empty() ? 0 : 1) << outcome.err;

  const std::map<std::string, Verdict> found = verdicts(outcome.out);
  EXPECT_EQ(found.size(), kCheckCount);
  for (const auto& [name, verdict] : found) {
    SCOPED_TRACE(name);
    EXPECT_EQ(verdict.reports, 1);
    if (name == c.check && !c.message.empty()) {
      EXPECT_EQ(verdict.event, "failed");
      const std::string expected = filled_in(c.message, "{TOOL}", tool.string());
      if (c.prefix) {
        EXPECT_TRUE(verdict.message.starts_with(expected)) << verdict.message;
        EXPECT_TRUE(verdict.message.ends_with(c.ending)) << verdict.message;
      } else {
        EXPECT_EQ(verdict.message, expected);
      }
    } else {
      EXPECT_EQ(verdict.event, "ok") << verdict.message;
    }
  }
  ASSERT_EQ(found.count(c.check), 1u) << "the check that ran the command was not reported";

  EXPECT_EQ(entries_of(suite_temp.path()), std::vector<std::string>{})
      << "left in the suite's temporary folder";
  const std::vector<pid_t> recorded = read_pids(pids);
  EXPECT_FALSE(recorded.empty());
  for (pid_t pid : recorded) EXPECT_TRUE(ends_soon(pid)) << "process " << pid;
}

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingTool, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace nerb::test
