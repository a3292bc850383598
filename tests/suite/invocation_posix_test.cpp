// The suite as the shell and the CI runner leave it: processes it did not start beside it,
// and report destinations that cannot take the report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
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

// `exec > >(tee build.log)` and a background job, as a CI script leaves them to the suite it
// execs: they are not the checks', and the suite ends neither. The log gets the whole report.
TEST(ProcessesTheSuiteDidNotStart, OutliveItAndTheLogGetsTheWholeReport) {
  const platform::TempDir dir = platform::TempDir::create("nerb-invocation-");
  const fs::path log = dir.path() / "build.log";
  const fs::path job = dir.path() / "job";
  const std::string script = "exec > >(tee '" + log.string() + "' >/dev/null)\n" +
                             "sleep 600 >/dev/null 2>&1 &\necho $! > '" + job.string() + "'\n" +
                             "exec '" + suite_path().string() +
                             "' --tool /bin/false --color never --exact native_setup\n";
  SuiteProcess suite(SuiteLaunch{{"-c", script}, {}, {}, "/bin/bash"});
  const SuiteOutcome outcome = suite.finish(120s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  ASSERT_EQ(read_pids(job).size(), 1u);
  const pid_t background = read_pids(job).front();
  EXPECT_TRUE(is_running(background)) << "the shell's background job was ended";
  ::kill(background, SIGKILL);
  // tee writes the last of it once the suite's end closes the pipe.
  std::string text;
  for (int i = 0; i < 100 && text.find("test result:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    text = read_file(log);
  }
  EXPECT_NE(text.find("native_setup"), std::string::npos) << text;
  EXPECT_NE(text.find("test result: FAILED. 0 passed, 1 failed"), std::string::npos) << text;
}

// Under a low limit on open descriptors (as a user's shell may set), a check that cannot get
// one waits for the others and is tried again: no check fails for it. Either every check
// runs, or the run ends with the shortage's own status and a message that names the limit,
// never the tool; no sandbox home stays either way. The limit is the suite's own, set by the
// shell that execs it.
class LowDescriptorLimit : public ::testing::TestWithParam<int> {};

TEST_P(LowDescriptorLimit, IsWaitedForOrNamedAndLeavesNoHome) {
  const platform::TempDir temp = platform::TempDir::create("nerb-low-fd-");
  const std::string script = "ulimit -n " + std::to_string(GetParam()) + " && exec '" +
                             suite_path().string() + "' --format json --color never";
  SuiteProcess suite(
      SuiteLaunch{{"-c", script}, {{"TMPDIR", temp.path().string()}}, {}, "/bin/sh"});
  const SuiteOutcome outcome = suite.finish(300s);
  ASSERT_TRUE(outcome.finished);
  ASSERT_TRUE(outcome.status == 0 || outcome.status == 3) << outcome.status << "\n" << outcome.err;
  std::size_t reported = 0;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.value("type", "") != "test" || event.value("event", "") == "started") continue;
    ++reported;
    EXPECT_NE(event.value("event", ""), "failed") << event.dump();
  }
  if (outcome.status == 0) {
    EXPECT_EQ(reported, 22u) << outcome.out << outcome.err;
  } else {
    EXPECT_NE(outcome.err.find("error: the suite could not get file descriptors for check "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("not a fault of the tool"), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{}) << "left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, LowDescriptorLimit, ::testing::Values(16, 24));

struct Destination {
  const char* label;
  std::vector<std::string> args;  // after the suite's path, in a shell command
  int status;
  const char* said;  // on standard error
};

void PrintTo(const Destination& d, std::ostream* out) {
  *out << d.label;
}

class ReportDestination : public ::testing::TestWithParam<Destination> {};

// A report that cannot be written is an error with its reason, never a silent success.
TEST_P(ReportDestination, ThatCannotTakeTheReportIsAnError) {
  const Destination& d = GetParam();
  std::string command = "exec '" + suite_path().string() + "' --exact native_list_empty";
  for (const std::string& arg : d.args) command += " " + arg;
  SuiteProcess suite(SuiteLaunch{{"-c", command}, {}, {}, "/bin/sh"});
  const SuiteOutcome outcome = suite.finish(120s);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, d.status) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find(d.said), std::string::npos) << outcome.err;
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/full was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportDestination,
    ::testing::Values(
        Destination{"stdout_full",
                    {"> /dev/full"},
                    1,
                    "error: could not write the report to standard output"},
        Destination{"junit_full",
                    {"--junit /dev/full"},
                    1,
                    "error: JUnit report: cannot write '/dev/full': writing failed: No space left "
                    "on device"},
        // Found before any check runs, not after the whole run.
        Destination{"junit_folder_missing",
                    {"--junit /nonexistent-folder/report.xml"},
                    2,
                    "error: --junit: no such directory '/nonexistent-folder'"}),
    [](const auto& info) { return std::string(info.param.label); });

// `--format json > F --junit F`: replacing F by the JUnit report would lose the JSON, so the
// destination is refused before any check runs.
TEST(ReportDestinationIsStandardOutput, IsAUsageError) {
  const platform::TempDir dir = platform::TempDir::create("nerb-invocation-");
  const std::string report = (dir.path() / "report").string();
  for (const std::string& named : {report, dir.path().string() + "/./report"}) {
    SCOPED_TRACE(named);
    const std::string command = "exec '" + suite_path().string() +
                                "' --exact native_setup --format json --junit '" + named + "' > '" +
                                report + "'";
    const SuiteOutcome outcome = run_suite(SuiteLaunch{{"-c", command}, {}, {}, "/bin/sh"}, 120s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(outcome.err, "error: --junit: '" + named +
                               "' is the file standard output goes to; the JUnit report would "
                               "replace the report written there\n");
    EXPECT_EQ(read_file(report), "");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"report"});
  }
}

}  // namespace
}  // namespace nerb::test
