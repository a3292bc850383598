// What a failure report says beyond the fixed message, read from the reports of faulty tools:
// a receiver the time limit cut off keeps what it had printed, a receiver the check never
// read shows what the suite drained of it, each failure names what it looked for, runs carry
// their real start and end in the check, and the run as a whole names typos and a tool that
// cannot be started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "strict/strict_text.h"
#include "tests/suite/failure_reports.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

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
  // The time-out's facts as fields, beside the message made of them.
  const nlohmann::json& limit = r.event.at("time_limit");
  EXPECT_EQ(limit.at("limit_s"), 3);
  EXPECT_EQ(limit.at("stopped_processes"), 0);
  const nlohmann::json& in_flight = limit.at("in_flight");
  EXPECT_EQ(in_flight.at("kind"), "background");
  EXPECT_EQ(in_flight.at("argv").at(1), "poll");
  EXPECT_EQ(in_flight.at("state"), "stopped");
  EXPECT_GE(in_flight.at("ran_for").get<double>(), 2.0);
  EXPECT_EQ(in_flight.at("stdout_bytes"), 14);
  EXPECT_EQ(in_flight.at("stdout_end"), "hello via tcp\n");
  EXPECT_EQ(in_flight.at("stderr_end"), "");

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

// What was left in the sandbox home, shown in every format: the tool registers the perch and
// says so but leaves out the ready marker, and leaves a link out of the home and a FIFO.
TEST(SandboxListing, ShowsWhatTheToolLeftAndTellsTheChecksOwnFilesApart) {
  const Reports r = reports_of(
      R"(mkdir -p "$QOR_HOME/nerbery/$2/inbox"
printf '{"nerb_id":"%s","state":"listener"}' "$2" > "$QOR_HOME/nerbery/$2/info.json"
ln -s /etc "$HOME/escape"
mkfifo "$HOME/pipe"
echo "READY:$2" >&2)",
      "native_setup");
  const std::string record = R"({"nerb_id":"testid","state":"listener"})";
  const std::vector<std::string> lines = {
      "\nsandbox home when the check failed: ",
      "  .claude/  [check]\n",
      "  .claude/LIVE_AGENT_IDS.json  25 bytes  [check]\n",
      "  .qor/\n",
      "  .qor/nerbery/testid/\n  .qor/nerbery/testid/inbox/\n",
      "  .qor/nerbery/testid/info.json  " + std::to_string(record.size()) + " bytes\n    | " +
          record + "\n",
      "  escape  link -> /etc, not followed\n",
      "  pipe  FIFO, not opened\n",
  };
  expect_holds(r.pretty, {"assertion failed: nothing exists at "});
  expect_holds(r.pretty, lines);
  EXPECT_EQ(r.pretty.find("  .qor/nerbery/testid/ready"), std::string::npos) << r.pretty;
  EXPECT_EQ(r.pretty.find("escape/"), std::string::npos) << "the link is not entered";
  // Below the message and the expected: line, before the transcript.
  EXPECT_LT(r.pretty.find("\nexpected: "), r.pretty.find("\nsandbox home when"));
  EXPECT_LT(r.pretty.find("\nsandbox home when"), r.pretty.find("\ntranscript:"));

  ASSERT_TRUE(r.event.is_object());
  ASSERT_TRUE(r.event.contains("sandbox_homes")) << r.event.dump();
  const nlohmann::json& home = r.event.at("sandbox_homes").at(0);
  EXPECT_EQ(home.at("more"), 0);
  std::map<std::string, nlohmann::json> by_path;
  for (const nlohmann::json& entry : home.at("entries")) by_path[entry.at("path")] = entry;
  EXPECT_EQ(by_path.count(".qor/nerbery/testid/ready"), 0u);
  const nlohmann::json& info = by_path.at(".qor/nerbery/testid/info.json");
  EXPECT_EQ(info.at("type"), "file");
  EXPECT_EQ(info.at("written_by"), "tool");
  EXPECT_EQ(info.at("content"), record);
  EXPECT_EQ(by_path.at(".claude/settings.json").at("written_by"), "check");
  // Small, and as the check wrote it: shown, so that a reader sees what the tool was given.
  EXPECT_TRUE(by_path.at(".claude/settings.json").contains("content"));
  EXPECT_EQ(by_path.at("escape").at("type"), "link");
  EXPECT_EQ(by_path.at("escape").at("target"), "/etc");
  EXPECT_EQ(by_path.at("pipe").at("type"), "FIFO");

  // In the failure's body, after the expected: line.
  const std::size_t body_end = r.junit.find("</failure>");
  ASSERT_NE(body_end, std::string::npos) << r.junit;
  const std::vector<std::string> pieces = {
      "\nsandbox home when the check failed: ", "  .claude/settings.json  ",
      "    | " + record + "\n", "  escape  link -&gt; /etc, not followed"};
  for (const std::string& piece : pieces) {
    const std::size_t at = r.junit.find(piece);
    EXPECT_LT(at, body_end) << piece << "\nin:\n" << r.junit;
  }
}

TEST(SandboxListing, IsNotTakenForACheckThatPasses) {
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const SuiteOutcome run =
      run_suite(SuiteLaunch{{"--tool", reference_tool_path().string(), "--exact", "native_setup",
                             "--format", "json", "--show-output"},
                            {},
                            {}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(R"("transcript":)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("sandbox_homes"), std::string::npos) << run.out;
}

// One byte altered deep inside a long message body: the report says where, beside the fixed
// message, and which side is the tool's.
TEST(TextDifference, PointsAtTheOneByteAlteredDeepInALongBody) {
  const std::string tool = reference_tool_path().string();
  const Reports r = reports_of(
      "REF='" + tool + "'\n" +
          R"(case "$1" in deliver) sed 's/^line 120: /line 120; /' | "$REF" "$@"; exit $? ;; esac
exec "$REF" "$@")",
      "strict_message_body_arrives_byte_for_byte", {"--strict"});
  const std::string body = strict::long_message_body();
  const std::size_t offset = body.find("line 120: ") + 8;
  const std::string at = "byte " + std::to_string(offset) + " (line 120, column 9)";
  const std::string headline =
      "first difference: " + at + " of the message body given on stdin of [";
  const std::string tool_side = "; " + at + " of the tool's stdout of [";
  // The fixed message is unchanged: the lead-in and the tool's whole output.
  const std::string message_start =
      "poll bodybird should hand out the body of the deliver byte for byte, got stdout: strict "
      "body, first line\n";
  expect_holds(r.pretty,
               {message_start, headline, tool_side, "\n  expected:    ...\"",
                "\" | \": \xE6\x97\xA5", "\n  tool's text: ...\"", "\" | \"; \xE6\x97\xA5"});
  // The receiver's output, which the message ends with, is not written out again in JUnit;
  // the text report folds the long message so that the difference is in sight, and its
  // transcript then shows the output itself, cut to its head and tail.
  const std::string once =
      "stdout (" + std::to_string(body.size() + std::string("__REPLY_TO__:bodysender\n").size()) +
      " bytes): the end of the failure message above\n";
  expect_holds(r.pretty, {" bytes of the message folded here; "});
  // The lines around the difference stay in sight between the folds, marked as the message's.
  expect_holds(r.pretty, {"\n  | line 119: ", "\n  | line 120; \xE6\x97\xA5", "\n  | line 121: ",
                          "\n  | [... ", " bytes of the message folded here ...]\n"});
  EXPECT_LT(r.pretty.find(headline), 4096u) << r.pretty;
  EXPECT_EQ(r.pretty.find(once), std::string::npos) << r.pretty;
  // The contexts hold the escaped line ends and the characters beyond ASCII whole.
  expect_holds(r.pretty, {"the quick brown fox\\nline 120\" | \": "});

  ASSERT_TRUE(r.event.is_object());
  EXPECT_EQ(r.event.at("message").get<std::string>().rfind(message_start, 0), 0u);
  ASSERT_TRUE(r.event.contains("differences")) << r.event.dump();
  const nlohmann::json& difference = r.event.at("differences").at(0);
  EXPECT_EQ(difference.at("expected_at").at("offset"), offset);
  EXPECT_EQ(difference.at("expected_at").at("line"), 120);
  EXPECT_EQ(difference.at("expected_at").at("column"), 9);
  EXPECT_EQ(difference.at("tool_at").at("offset"), offset);
  EXPECT_EQ(difference.at("expected_bytes"), body.size());
  EXPECT_EQ(difference.at("expected_context").at("after").get<std::string>().rfind(": ", 0), 0u);
  EXPECT_EQ(difference.at("tool_context").at("after").get<std::string>().rfind("; ", 0), 0u);
  // Up to 40 bytes, cut where a character begins.
  const std::string before = difference.at("expected_context").at("before");
  EXPECT_LE(before.size(), 40u);
  EXPECT_TRUE(before.ends_with(" the quick brown fox\nline 120")) << before;
  EXPECT_TRUE(difference.at("expected_context").at("cut_before").get<bool>());
  EXPECT_EQ(difference.at("tool").get<std::string>().rfind("stdout of [", 0), 0u);

  expect_holds(r.junit, {headline, tool_side, "  tool's text: ...", once});
}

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

// A repeated run keeps, for each distinct message, the first run that failed with it whole:
// its expected line, its sandbox listing and its transcript, in every format.
TEST(RepeatedRun, ShowsTheFirstFailingRunOfEachMessageWhole) {
  // setup writes its tag on stdout: native_setup fails the same way every time.
  const std::string script =
      R"(case "$1" in setup) mkdir -p "$QOR_HOME/nerbery/$2"; echo "READY:$2" ;; *) exit 4 ;; esac)";
  const Reports r = reports_of(script, "native_setup", {"--repeat", "2"});
  const std::string heading = "run 1, the first of runs 1, 2 to fail with this message:\n";
  const std::vector<std::string> whole_run = {"expected: \"READY:testid\" in stderr of [1]\n",
                                              "sandbox home when the check failed: ",
                                              "  .qor/nerbery/testid/\n",
                                              "transcript:\n  [1] $ ",
                                              " setup testid\n",
                                              "        | READY:testid\\n\n"};
  expect_holds(r.pretty, {"2 of 2 runs failed\n-- runs 1, 2:\n", heading});
  expect_holds(r.pretty.substr(std::min(r.pretty.find(heading), r.pretty.size())), whole_run);

  ASSERT_TRUE(r.event.is_object());
  EXPECT_EQ(r.event.at("repeats").at("messages").at(0).at("runs"), nlohmann::json::parse("[1,2]"));
  EXPECT_EQ(r.event.at("repeats").at("messages").at(0).at("first_run"), 1);
  // The run stands once, in the event's own fields, as a single run has them.
  EXPECT_EQ(r.event.at("transcript_run"), 1);
  const nlohmann::json& message = r.event;
  EXPECT_EQ(message.at("expected").at(0), "\"READY:testid\" in stderr of [1]");
  EXPECT_EQ(message.at("transcript").at(0).at("argv").at(1), "setup");
  EXPECT_EQ(message.at("transcript").at(0).at("stdout"), "READY:testid\n");
  bool listed = false;
  for (const nlohmann::json& entry : message.at("sandbox_homes").at(0).at("entries")) {
    listed = listed || entry.at("path") == ".qor/nerbery/testid";
  }
  EXPECT_TRUE(listed) << message.dump();

  expect_holds(r.junit, {"run 1, the first of runs 1, 2 to fail with this message:",
                         "sandbox home when the check failed: ", "<system-out>", "[1] $ ",
                         "| READY:testid\\n"});

  // The terse report writes the same failures section as the pretty one.
  const platform::TempDir dir = platform::TempDir::create("nerb-detail-tool-");
  const std::string tool = write_tool(dir.path(), "#!/bin/sh\n" + script + "\n").string();
  const SuiteOutcome terse = run_suite(SuiteLaunch{
      {"--tool", tool, "--exact", "native_setup", "--repeat", "2", "-q", "--color", "never"},
      {},
      {}});
  EXPECT_EQ(terse.status, 1);
  expect_holds(terse.out, {heading});
  expect_holds(terse.out.substr(std::min(terse.out.find(heading), terse.out.size())), whole_run);
}

}  // namespace
}  // namespace nerb::test
