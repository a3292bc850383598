// What a failure report says beyond the fixed message, read from the reports of faulty tools:
// a receiver the time limit cut off keeps what it had printed, a receiver the check never
// read shows what the suite drained of it, each failure names what it looked for, runs carry
// their real start and end in the check, and the run as a whole names typos and a tool that
// cannot be started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// One failing check's report in each format.
struct Reports {
  std::string pretty;  // from the failure's "----" line on
  nlohmann::json event;
  std::string junit;
};

Reports reports_of(const std::string& script, const std::string& check,
                   const std::vector<std::string>& extra = {}) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string tool = write_tool(dir.path(), "#!/bin/sh\n" + script + "\n").string();
  const fs::path junit = dir.path() / "report.xml";
  Reports reports;

  std::vector<std::string> args = {"--tool", tool, "--exact", check, "--color", "never"};
  args.insert(args.end(), extra.begin(), extra.end());
  const SuiteOutcome pretty = run_suite(SuiteLaunch{args, {}, {}});
  EXPECT_EQ(pretty.status, 1) << pretty.out << pretty.err;
  const std::size_t failure = pretty.out.find("---- " + check + " ----\n");
  if (failure != std::string::npos) reports.pretty = pretty.out.substr(failure);

  args = {"--tool", tool, "--exact", check, "--format", "json", "--junit", junit.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  const SuiteOutcome json = run_suite(SuiteLaunch{args, {}, {}});
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("name", "") == check &&
        event.value("event", "") == "failed")
      reports.event = event;
  }
  reports.junit = read_file(junit);
  return reports;
}

void expect_holds(const std::string& text, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin:\n" << text;
  }
}

TEST(FailureDetail, AReceiverCutOffByTheTimeLimitKeepsWhatItPrinted) {
  // Hands the message out, then never exits.
  const Reports r = reports_of(
      R"(case "$1" in poll) echo 'hello via tcp'; exec sleep 30 ;; deliver) echo SENT:p2ptest >&2 ;; esac)",
      "native_poll_and_deliver", {"--timeout", "3"});
  const std::string lead = "check exceeded the time limit of 3 s while running: ";
  const std::string tail = "; stdout (14 bytes): \"hello via tcp\\n\"; stderr (0 bytes): empty";
  expect_holds(r.pretty,
               {lead, tail,
                "      stopped by the suite by the time limit: the check was stopped while its "
                "child's output was still being read after ",
                "      stdout (read so far) (14 bytes):\n        | hello via tcp\\n\n"});
  EXPECT_EQ(r.pretty.find("launch error"), std::string::npos) << r.pretty;

  ASSERT_TRUE(r.event.is_object());
  const nlohmann::json& receiver = r.event.at("transcript").at(0);
  EXPECT_EQ(receiver.at("state"), "stopped");
  EXPECT_EQ(receiver.at("stopped_by"), "by the time limit");
  EXPECT_EQ(receiver.at("stdout"), "hello via tcp\n");
  EXPECT_NE(r.event.at("message").get<std::string>().find(tail), std::string::npos);

  // The whole message, its line break as a character reference.
  expect_holds(r.junit, {"message=\"" + lead, "&#10;  it had run for ", "stopped by the suite"});
}

TEST(FailureDetail, AReceiverTheCheckNeverReadShowsWhatTheSuiteDrainedAndWhenItEnded) {
  const Reports r = reports_of(
      R"(case "$1" in poll) echo 'cannot register p2ptest: lock file busy' >&2; exit 1 ;; *) exit 4 ;; esac)",
      "native_poll_and_deliver");
  const std::string drained = "stderr (not read by the check; drained by the suite) (40 bytes):\n";
  expect_holds(r.pretty,
               {"  [1] (background) $ ", "      exit code: 1 after ", "      started at +0.",
                "      " + drained, "        | cannot register p2ptest: lock file busy\\n\n"});

  ASSERT_TRUE(r.event.is_object());
  const nlohmann::json& receiver = r.event.at("transcript").at(0);
  EXPECT_EQ(receiver.at("stderr"), "cannot register p2ptest: lock file busy\n");
  EXPECT_EQ(receiver.at("stderr_read_by"), "suite");
  // The receiver ended at once; the check looked only after its settle time and a delivery.
  const nlohmann::json& delivery = r.event.at("transcript").at(1);
  EXPECT_LT(receiver.at("ended_at").get<double>(), delivery.at("started_at").get<double>());
  EXPECT_LE(receiver.at("started_at").get<double>(), receiver.at("ended_at").get<double>());

  expect_holds(r.junit, {drained, "| cannot register p2ptest: lock file busy\\n"});
}

// A failure and the expected: line beside it, in every format.
struct ExpectedCase {
  std::string label;
  std::string check;
  std::string script;
  std::string message_start;  // the fixed message, unchanged
  std::string expected;       // the expected: line
};

void PrintTo(const ExpectedCase& c, std::ostream* out) {
  *out << c.label;
}

const ExpectedCase kExpectedCases[] = {
    {"missing_hint", "native_list_empty", "echo 'nobody online' >&2",
     "list_empty stderr should contain the LIST-05 hint, got: nobody online\n",
     "\"No online listeners. Pass --all to include offline.\" in stderr of [1]"},
    {"wrong_exit_code", "native_list_empty", "exit 3",
     "assertion `left == right` failed: list empty should exit 0\n  left: 3\n right: 0",
     "exit code 0 (right); left, 3, is the tool's"},
    {"missing_command_hint", "native_deliver_without_from_arg_resolution_error",
     "echo 'Could not determine your perch' >&2; exit 1",
     "error should contain command hint, got: Could not determine your perch\n",
     "\"nerb send\" in stderr of [2]"},
};

class ExpectedLine : public ::testing::TestWithParam<ExpectedCase> {};

TEST_P(ExpectedLine, FollowsTheFixedMessageInEveryFormat) {
  const ExpectedCase& c = GetParam();
  const Reports r = reports_of(c.script, c.check);
  expect_holds(r.pretty, {c.message_start, "\nexpected: " + c.expected + "\n"});
  ASSERT_TRUE(r.event.is_object());
  EXPECT_EQ(r.event.at("message").get<std::string>().rfind(c.message_start, 0), 0u);
  ASSERT_TRUE(r.event.contains("expected")) << r.event.dump();
  EXPECT_EQ(r.event.at("expected").at(0), c.expected);
  std::string escaped;
  for (const char ch : c.expected) escaped += ch == '"' ? "&quot;" : std::string(1, ch);
  EXPECT_TRUE(r.junit.find("expected: " + c.expected) != std::string::npos ||
              r.junit.find("expected: " + escaped) != std::string::npos)
      << r.junit;
  // The attribute holds the whole message, line breaks as character references.
  std::string attribute;
  for (const char ch : c.message_start) attribute += ch == '\n' ? "&#10;" : std::string(1, ch);
  EXPECT_NE(r.junit.find("message=\"" + attribute), std::string::npos) << r.junit;
}

INSTANTIATE_TEST_SUITE_P(Faults, ExpectedLine, ::testing::ValuesIn(kExpectedCases),
                         [](const auto& info) { return info.param.label; });

TEST(RunWarnings, NameAFilterThatMatchesNothingAndAToolThatIsNotThere) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string missing = (dir.path() / "missing").string();
  for (const std::string format : {"pretty", "json"}) {
    const SuiteOutcome run = run_suite(SuiteLaunch{
        {"--tool", missing, "--format", format, "native_setup", "nosuchcheck"}, {}, {}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    expect_holds(run.err, {"warning: no check matches the filter nosuchcheck\n",
                           "warning: the tool " + missing +
                               " does not exist: every check will fail to start it\n"});
  }
}

TEST(RerunCommand, NamesTheSuiteAsItWasInvoked) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string missing = (dir.path() / "missing").string();
  const SuiteOutcome run =
      run_suite(SuiteLaunch{{"--tool", missing, "--exact", "native_setup"}, {}, {}});
  expect_holds(run.out, {"rerun the failed checks with:\n    " + suite_path().string() +
                         " --tool " + missing + " --exact native_setup\n"});
}

TEST(RepeatedFailures, AreSummedUpOnceInEveryFormat) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string tool =
      write_tool(dir.path(), "#!/bin/sh\necho 'panic: boom' >&2; exit 101\n").string();
  const fs::path junit = dir.path() / "report.xml";
  const std::string note = "2 checks failed at the same run of `" + tool +
                           " session-resume` (exit code: 101, same output): "
                           "native_session_resume_empty, native_session_resume_skip_worker";
  const std::vector<std::string> checks = {"--exact", "native_session_resume_empty",
                                           "native_session_resume_skip_worker", "native_setup"};
  std::vector<std::string> args = {"--tool", tool, "--color", "never"};
  args.insert(args.end(), checks.begin(), checks.end());
  const SuiteOutcome pretty = run_suite(SuiteLaunch{args, {}, {}});
  expect_holds(pretty.out, {"note: " + note + "\n"});
  // native_setup failed at another run and is in no group.
  EXPECT_EQ(pretty.out.find("same run of `" + tool + " setup"), std::string::npos) << pretty.out;

  args = {"--tool", tool, "--format", "json", "--junit", junit.string()};
  args.insert(args.end(), checks.begin(), checks.end());
  const SuiteOutcome json = run_suite(SuiteLaunch{args, {}, {}});
  // The run's summary is its last line.
  const std::string last = json.out.substr(json.out.rfind('\n', json.out.size() - 2) + 1);
  const auto summary = nlohmann::json::parse(last, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << json.out;
  EXPECT_EQ(summary.at("repeated_failures"), nlohmann::json::array({note}));
  expect_holds(read_file(junit), {"<system-err>", "note: " + note});
}

}  // namespace
}  // namespace nerb::test
