/*
 * Checks the JSON report at three levels: the reporter called directly and compared as text, the
 * record writer given a made-up program run, and whole harness runs on fake checks whose output is
 * parsed again. The small functions that throw or sleep are those fake checks, each failing in its
 * own way. Direct calls can pin exact bytes because their times are given, while whole runs are
 * compared by parsed fields.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "harness/check_entry.h"
#include "harness/harness.h"
#include "platform/temp_dir.h"
#include "report/json_records.h"
#include "report/json_reporter.h"
#include "report/stream_excerpt.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

using std::chrono::milliseconds;

// Others read these lines as libtest's, byte for byte.
TEST(JsonReport, WritesLibtestLines) {
  std::ostringstream out;
  std::ostringstream err;
  report::JsonReporter reporter(out, err);
  reporter.run_started(2, 3);
  reporter.check_started("native_setup");
  reporter.check_started("native_stop_all");
  // The two checks finish in the reverse of their starting order, and the lines must follow the
  // calls. Times come out in seconds with no trailing zeros: 100 ms as 0.1, 12 ms as 0.012 and
  // 2050 ms as 2.05.
  reporter.check_finished(report::CheckResult{"native_stop_all", 1, report::Outcome::failed,
                                              milliseconds(100), "stop failed"});
  reporter.check_finished(
      report::CheckResult{"native_setup", 0, report::Outcome::passed, milliseconds(12), ""});
  // In order: passed, failed, filtered out, the elapsed time, the processes ended and the folders
  // that could not be removed. Each entry of the last two lists becomes one note, the process
  // notes first.
  reporter.run_finished(report::RunTotals{1,
                                          1,
                                          3,
                                          milliseconds(2050),
                                          {{"native_setup", 1}, {"", 2}},
                                          {{"native_stop_all", "/tmp/nerb-sandbox-x"}}});
  EXPECT_EQ(out.str(),
            R"({"type":"suite","event":"started","test_count":2}
{"type":"test","event":"started","name":"native_setup"}
{"type":"test","event":"started","name":"native_stop_all"}
{"type":"test","name":"native_stop_all","event":"failed","exec_time":0.1,"kind":"assertion","message":"stop failed","stdout":"stop failed\n"}
{"type":"test","name":"native_setup","event":"ok","exec_time":0.012}
{"type":"suite","event":"failed","passed":1,"failed":1,"ignored":0,"measured":0,"filtered_out":3,"exec_time":2.05,"notes":["ended 1 process(es) left running by native_setup","ended 2 process(es) left running by a check that could not be told","could not remove folder /tmp/nerb-sandbox-x left by native_stop_all"]}
)");
  // The notes are also said on the error stream, for a reader of the console.
  EXPECT_EQ(err.str(),
            "note: ended 1 process(es) left running by native_setup\n"
            "note: ended 2 process(es) left running by a check that could not be told\n"
            "note: could not remove folder /tmp/nerb-sandbox-x left by native_stop_all\n");
}

TEST(JsonReport, TinyDurationsStayPlainNumbers) {
  std::ostringstream out;
  std::ostringstream err;
  report::JsonReporter reporter(out, err);
  // Three microseconds are 0.000003 s, which a stream's default formatting would print as 3e-06.
  reporter.check_finished(
      report::CheckResult{"quick", 0, report::Outcome::passed, std::chrono::microseconds(3), ""});
  EXPECT_EQ(out.str(), R"({"type":"test","name":"quick","event":"ok","exec_time":0.000003})"
                       "\n");
}

// Every byte a captured stream may hold: the escapes JSON names, other control
// characters, quotes, non-ASCII text and the replacement character itself.
constexpr char kAwkwardBytes[] =
    "quote\" backslash\\ slash/ nl\n cr\r tab\t bs\b ff\f soh\x01 us\x1f del\x7f "
    "replaced\xEF\xBF\xBD accent\xC3\xA9 wide\xE6\xBC\xA2 emoji\xF0\x9F\x90\x9D end";
constexpr std::string_view kAwkward(kAwkwardBytes, sizeof kAwkwardBytes - 1);

void fails_awkwardly() {
  test::fail_with(kAwkward);
}
void fails_with_invalid_bytes() {
  // Neither byte is valid UTF-8 here: FF never occurs in it, and C3 opens a two-byte character but
  // a space follows. Each becomes a replacement character of its own (EF BF BD), so the expected
  // text holds two.
  test::fail_with("bad \xFF\xC3 bytes");
}

TEST(JsonReport, MessagesRoundTripThroughAParser) {
  const harness::CheckEntry table[] = {
      test::entry("awkward", fails_awkwardly),
      test::entry("invalid", fails_with_invalid_bytes),
  };
  const test::HarnessRun run = test::run_on(table, {"--format=json"});
  EXPECT_EQ(run.status, 1);
  // Looks at the raw output before any parsing. The cast matters where char is signed: a byte such
  // as C3 would otherwise be negative and count as below 0x20.
  for (const char c : run.out) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "raw control character";
  }
  const auto events = test::finish_events(run.out);
  ASSERT_EQ(events.count("awkward"), 1u) << run.out;
  EXPECT_EQ(events.at("awkward").front().at("message").get<std::string>(), kAwkward);
  ASSERT_EQ(events.count("invalid"), 1u) << run.out;
  EXPECT_EQ(events.at("invalid").front().at("message").get<std::string>(),
            "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

TEST(JsonReport, WholeRunIsOneObjectPerLine) {
  const harness::CheckEntry table[] = {
      test::entry("fails", test::failing_check),
      test::entry("passes", test::passing_check),
  };
  const test::HarnessRun run = test::run_on(table, {"--format", "json"});
  const auto lines = test::json_lines(run.out);
  // One suite start, a start and a finish for each of the two checks, and one suite end make six.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  // The start event names the suite's version and the tool under test.
  EXPECT_EQ(lines.front(),
            nlohmann::json::parse(R"({"type":"suite","event":"started","test_count":2,
      "version":")" + std::string(suite_version()) +
                                  R"(","tool":"/fixed/tool",
      "tool_source":"fixed at build time"})"));
  std::size_t started = 0;
  // Leaves out the suite's own first and last lines. Starts are counted, not looked for at fixed
  // places, so the test does not depend on how the two checks interleave.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].at("event") == "started") ++started;
    EXPECT_EQ(lines[i].at("type"), "test");
  }
  EXPECT_EQ(started, 2u);
  const nlohmann::json& last = lines.back();
  EXPECT_EQ(last.at("type"), "suite");
  EXPECT_EQ(last.at("event"), "failed");
  EXPECT_EQ(last.at("passed"), 1);
  EXPECT_EQ(last.at("failed"), 1);
  EXPECT_EQ(last.at("filtered_out"), 0);
  EXPECT_TRUE(last.at("exec_time").is_number());
}

// However much a tool wrote, a run's stream in the report is its head and tail with the
// counts beside: a short stream whole, a long one cut, one past the bound flagged.
TEST(JsonReport, AStreamShowsItsHeadAndTailWithTheCountsBeside) {
  // With K for kReportedOfAStream, this stream is K + 10 bytes long. The head is the first K/2,
  // all h; the tail is the last K/2, which is K/2 - 10 of h and then the 10 of t; the 10 bytes
  // between them are left out.
  const std::string long_text = std::string(report::kReportedOfAStream, 'h') + std::string(10, 't');
  auto past_bound = std::make_shared<platform::ByteBuffer>();
  // The bound is set before the append, so three times as many bytes run past it. The report must
  // still count all of them and raise the flag.
  past_bound->set_bound(report::kReportedOfAStream);
  past_bound->append(std::string(3 * report::kReportedOfAStream, 'x'));
  report::ProgramRun run;
  run.argv = {"tool"};
  run.end = report::RunEnd::exited;
  run.out = std::make_shared<const platform::ByteBuffer>(long_text);
  run.err = past_bound;
  std::ostringstream out;
  report::JsonWriter writer(out);
  report::write_transcript_json(writer, {run});
  const std::string json = out.str();
  const std::size_t half = report::kReportedOfAStream / 2;

  EXPECT_NE(
      json.find("\"stdout\":\"" + std::string(half, 'h') +
                "\",\"stdout_bytes\":" + std::to_string(long_text.size()) + ",\"stdout_tail\":\"" +
                std::string(half - 10, 'h') + std::string(10, 't') + "\",\"stdout_left_out\":10"),
      std::string::npos);
  EXPECT_EQ(json.find("stdout_bound_passed"), std::string::npos);
  EXPECT_NE(json.find("\"stderr_bytes\":" + std::to_string(3 * report::kReportedOfAStream)),
            std::string::npos);
  EXPECT_NE(json.find("\"stderr_bound_passed\":true"), std::string::npos);
  EXPECT_LT(json.size(), 3 * report::kReportedOfAStream);
}

void fails_to_launch() {
  throw CheckFailure("failed to run nerb setup: no such file", report::FailureKind::launch_error);
}
// Not a CheckFailure, so it carries no kind of its own and the harness has to report it as an
// exception.
void throws_unexpectedly() {
  throw std::runtime_error("out of cheese");
}
// Returns normally after 1.5 s, so it fails only because the run is given --timeout 1.
void outlives_its_limit() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

// The kind of a failure, for a query to select on, names it as the JUnit report's type does.
TEST(JsonReport, AFailedEventCarriesTheKindJunitGivesAsItsType) {
  const CheckEntry table[] = {test::entry("a_assertion", test::failing_check),
                              test::entry("b_launch_error", fails_to_launch),
                              test::entry("c_exception", throws_unexpectedly),
                              test::entry("d_time_limit", outlives_its_limit),
                              test::entry("e_passes", test::passing_check)};
  const platform::TempDir dir = platform::TempDir::create("nerb-json-kind-");
  const std::filesystem::path junit = dir.path() / "report.xml";
  const test::HarnessRun run =
      test::run_on(table, {"--format", "json", "--timeout", "1", "--junit", junit.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto events = test::finish_events(run.out);
  std::ifstream in(junit);
  const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::pair<std::string, std::string> cases[] = {{"a_assertion", "assertion"},
                                                       {"b_launch_error", "launch_error"},
                                                       {"c_exception", "exception"},
                                                       {"d_time_limit", "time_limit"}};
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(events.count(name), 1u) << run.out;
    const nlohmann::json& failed = events.at(name).at(0);
    EXPECT_EQ(failed.at("event"), "failed");
    EXPECT_EQ(failed.at("kind"), kind) << failed;
    const std::size_t testcase = xml.find("<testcase name=\"" + name + "\"");
    ASSERT_NE(testcase, std::string::npos) << xml;
    // The search starts at this check's testcase and takes the first type after it. If this one
    // had none, the search could reach a later check's type, which the comparison below refuses
    // because no two kinds are alike.
    const std::size_t type = xml.find(" type=\"", testcase);
    ASSERT_NE(type, std::string::npos) << xml;
    // 7 is the length of the searched text, its leading space and quote included. Taking one
    // character more than the kind brings in the closing quote, so a longer type that merely
    // begins with the kind does not match.
    EXPECT_EQ(xml.substr(type + 7, kind.size() + 1), kind + "\"") << xml.substr(testcase, 300);
  }
  EXPECT_FALSE(events.at("e_passes").at(0).contains("kind"));
}

}  // namespace
}  // namespace nerb::harness
