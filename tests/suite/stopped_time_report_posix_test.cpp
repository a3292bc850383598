// A check cut short by its time limit while the suite was held by Ctrl-Z for 4 s: every time
// its report gives (the check's duration, the total, how long the run in flight had run, the
// timeline, the transcript) is on the one running clock, with the stop named on the timeline,
// in every format.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/suite/failure_reports.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The suite on a receiver that never ends, held by Ctrl-Z for 4 s once the receiver runs.
SuiteOutcome held_run(const fs::path& dir, std::vector<std::string> format) {
  const fs::path started = dir / "started";
  fs::remove(started);
  const fs::path tool = write_tool(
      dir, "#!/bin/sh\ncase \"$1\" in\n  poll) : > '" + started.string() +
               "'; exec sleep 30 ;;\n  deliver) cat > /dev/null; echo SENT:p2ptest >&2 ;;\nesac\n");
  std::vector<std::string> args = {"--tool",  tool.string(), "--exact",   "native_poll_and_deliver",
                                   "--color", "never",       "--timeout", "3"};
  args.insert(args.end(), format.begin(), format.end());
  SuiteLaunch launch{args, {}, {}};
  launch.own_group = true;  // a job of its own, which a stop can hold wherever the test runs
  SuiteProcess suite(launch);
  for (int look = 0; look < 600 && !fs::exists(started); ++look) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(started)) << "the receiver never started";
  std::this_thread::sleep_for(500ms);
  suite.send(SIGTSTP);
  std::this_thread::sleep_for(4s);
  suite.send(SIGCONT);
  SuiteOutcome outcome = suite.finish(60s);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  return outcome;
}

// Seconds as a report gives them, wherever `pattern` (one group) finds them.
double seconds_in(const std::string& text, const std::string& pattern) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(pattern))) {
    ADD_FAILURE() << pattern << " not in:\n" << text;
    return -1;
  }
  return std::stod(found[1]);
}

TEST(JobStop, EveryTimeOfACutShortCheckLeavesTheStopOut) {
  const platform::TempDir dir = platform::TempDir::create("nerb-held-tool-");
  const fs::path junit_path = dir.path() / "report.xml";
  const SuiteOutcome pretty = held_run(dir.path(), {"--junit", junit_path.string()});
  const std::string junit = read_file(junit_path);

  // Three seconds run, four held: every figure near 3, none near 7.
  for (const auto& [label, pattern] : std::vector<std::pair<const char*, const char*>>{
           {"duration", R"(native_poll_and_deliver \.\.\. FAILED \(([0-9.]+)s\))"},
           {"total", R"(finished in ([0-9.]+)s)"},
           {"in flight", R"(it had run for ([0-9.]+) s)"},
           {"stopped run", R"(\n +\+([0-9]+) +\[1\] stopped by the time limit)"},
           {"transcript", R"(started at \+0\.00s, ended at \+([0-9.]+)s into the check)"}}) {
    SCOPED_TRACE(label);
    double seconds = seconds_in(pretty.out, pattern);
    if (std::string(label) == "stopped run") seconds /= 1000;
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 4.0);
  }
  EXPECT_NE(pretty.out.find("the suite was stopped (Ctrl-Z) for "), std::string::npos)
      << pretty.out;
  EXPECT_LT(seconds_in(junit, R"(it had run for ([0-9.]+) s)"), 4.0);
  EXPECT_LT(
      seconds_in(junit, R"re(<testcase name="native_poll_and_deliver"[^>]* time="([0-9.]+)")re"),
      4.0);
  EXPECT_NE(junit.find("the suite was stopped (Ctrl-Z) for "), std::string::npos) << junit;

  const SuiteOutcome json = held_run(dir.path(), {"--format", "json"});
  const nlohmann::json failed = failed_event(json.out, "native_poll_and_deliver");
  ASSERT_TRUE(failed.is_object()) << json.out;
  EXPECT_LT(failed.at("exec_time").get<double>(), 4.0) << failed.dump();
  EXPECT_LT(failed.at("time_limit").at("in_flight").at("ran_for").get<double>(), 4.0);
  EXPECT_LT(failed.at("transcript").at(0).at("ended_at").get<double>(), 4.0);
  bool stop_named = false;
  for (const nlohmann::json& item : failed.at("timeline")) {
    EXPECT_LT(item.at("at_ms").get<long long>(), 4000) << item.dump();
    stop_named |= item.at("what").get<std::string>().starts_with("the suite was stopped (Ctrl-Z)");
  }
  EXPECT_TRUE(stop_named) << failed.at("timeline").dump(2);
}

// The stop and its continuation are facts of the check, at one running moment (the stop
// takes none), each with the span it held the suite; the runs' durations and their
// streams' times leave it out, and the receiver's stream, which stayed empty, states no byte
// and no arrival.
TEST(JobStop, IsAStopAndAContinueInTheFactsWithTheSpanItHeld) {
  const platform::TempDir dir = platform::TempDir::create("nerb-held-facts-");
  const SuiteOutcome json = held_run(dir.path(), {"--format", "json"});
  const nlohmann::json failed = failed_event(json.out, "native_poll_and_deliver");
  ASSERT_TRUE(failed.is_object()) << json.out;
  std::vector<nlohmann::json> stops;
  for (const nlohmann::json& fact : failed.at("facts")) {
    const std::string kind = fact.at("kind").get<std::string>();
    EXPECT_NE(kind, "output_arrived") << fact.dump();
    if (kind == "suite_stopped" || kind == "suite_continued") stops.push_back(fact);
  }
  ASSERT_EQ(stops.size(), 2u) << failed.at("facts").dump(2);
  EXPECT_EQ(stops[0].at("kind"), "suite_stopped");
  EXPECT_EQ(stops[1].at("kind"), "suite_continued");
  for (const nlohmann::json& fact : stops) {
    // Held 4 s by the test; the stop came some 0.5 s into a check cut short at 3 s.
    EXPECT_GE(fact.at("stopped_ms").get<long long>(), 3900) << fact.dump();
    EXPECT_LT(fact.at("stopped_ms").get<long long>(), 6000) << fact.dump();
    EXPECT_LT(fact.at("at_ms").get<long long>(), 3000) << fact.dump();
    EXPECT_EQ(fact.at("at_ms"), stops[0].at("at_ms"));
  }
  EXPECT_EQ(stops[0].value("timeline_line", "").rfind("the suite was stopped (Ctrl-Z) for ", 0), 0u)
      << stops[0].dump();
  EXPECT_FALSE(stops[1].contains("timeline_line")) << stops[1].dump();

  EXPECT_LT(failed.at("exec_time").get<double>(), 4.0);
  const nlohmann::json& receiver = failed.at("transcript").at(0);
  EXPECT_LT(receiver.at("duration").get<double>(), 4.0) << receiver.dump();
  EXPECT_TRUE(receiver.at("stdout_first_byte_ms").is_null()) << receiver.dump();
  EXPECT_TRUE(receiver.at("stdout_last_byte_ms").is_null()) << receiver.dump();
}

}  // namespace
}  // namespace nerb::test
