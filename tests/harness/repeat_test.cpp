// --repeat over a fake table whose checks record margins.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/temp_dir.h"
#include "report/repeat_tally.h"
#include "tests/harness/harness_run.h"
#include "tests/harness/margin_table.h"

namespace nerb::test {
namespace {

using margin_table::kTable;

// The fake table has two passing checks and one failing one. The status is 1 because
// late_and_failing fails in each of the three runs.
TEST(Repeat, CountsFailedRunsPerCheckAndExitsOne) {
  const HarnessRun run = run_on(kTable, {"--repeat", "3", "--color", "never"});
  EXPECT_EQ(run.status, 1);
  // One contiguous string pins the order of the checks, the indentation and the margin figures
  // together. Least left is the limit minus the most used: 500 - 400 = 100 ms for close_settle and
  // 500 - 100 = 400 ms for easy_settle.
  EXPECT_NE(run.out.find("repeated 3 times:\n"
                         "    close_settle: 0 of 3 failed\n"
                         "        settle: used 400 to 400 ms (median 400 ms) of 500 ms over 3 "
                         "runs, least left 100 ms\n"
                         "    easy_settle: 0 of 3 failed\n"
                         "        settle: used 100 to 100 ms (median 100 ms) of 500 ms over 3 "
                         "runs, least left 400 ms\n"
                         "    late_and_failing: 3 of 3 failed\n"),
            std::string::npos)
      << run.out;
  // The same message three times is shown once, with the runs that gave it.
  EXPECT_NE(run.out.find("---- late_and_failing ----\n3 of 3 runs failed\n-- runs 1, 2, 3:\n" +
                         std::string(kFailingMessage) + "\n"),
            std::string::npos)
      << run.out;
  // The totals count checks, not executions: three checks run three times each still give 2 passed
  // and 1 failed.
  EXPECT_NE(run.out.find("2 passed, 1 failed"), std::string::npos) << run.out;

  // The option is also accepted with an equals sign. With the selection narrowed to a passing
  // check, repeating alone doesn't make the status nonzero.
  const HarnessRun passing = run_on(kTable, {"--repeat=2", "--exact", "easy_settle"});
  EXPECT_EQ(passing.status, 0) << passing.out;
  EXPECT_NE(passing.out.find("    easy_settle: 0 of 2 failed\n"), std::string::npos);
}

TEST(Repeat, JsonAndJunitHoldOneEntryPerCheckWithTheCounts) {
  const platform::TempDir dir = platform::TempDir::create("nerb-repeat-test-");
  const std::filesystem::path junit = dir.path() / "report.xml";
  const HarnessRun run =
      run_on(kTable, {"--repeat", "2", "--format", "json", "--junit", junit.string()});
  EXPECT_EQ(run.status, 1);
  const auto events = finish_events(run.out);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, finished] : events) EXPECT_EQ(finished.size(), 1u) << name;
  const nlohmann::json& failing = events.at("late_and_failing").at(0);
  EXPECT_EQ(failing.at("event"), "failed");
  EXPECT_EQ(failing.at("repeats").at("runs"), 2);
  EXPECT_EQ(failing.at("repeats").at("failed"), 2);
  const nlohmann::json& messages = failing.at("repeats").at("messages");
  ASSERT_EQ(messages.size(), 1u) << messages.dump();
  EXPECT_EQ(messages.at(0).at("message"), kFailingMessage);
  EXPECT_EQ(messages.at(0).at("runs"), nlohmann::json::parse("[1,2]"));
  // The first run that failed with it, whole, though it ran no program: once, in the event's
  // own fields, as a single run has them.
  EXPECT_EQ(messages.at(0).at("first_run"), 1);
  EXPECT_FALSE(messages.at(0).contains("transcript")) << messages.dump();
  EXPECT_EQ(failing.at("transcript_run"), 1);
  EXPECT_EQ(failing.at("transcript"), nlohmann::json::array());
  EXPECT_EQ(failing.at("repeats").at("margins").at(0).at("most_used_ms"), 450);
  EXPECT_EQ(events.at("easy_settle").at(0).at("repeats").at("failed"), 0);

  std::ifstream in(junit);
  std::stringstream xml;
  xml << in.rdbuf();
  EXPECT_NE(xml.str().find(R"(tests="3" failures="1")"), std::string::npos) << xml.str();
  EXPECT_NE(xml.str().find("<testcase name=\"late_and_failing\""), std::string::npos);
  EXPECT_NE(xml.str().find("<property name=\"runs\" value=\"2\"/>\n        <property "
                           "name=\"failed_runs\" value=\"2\"/>"),
            std::string::npos)
      << xml.str();
  EXPECT_NE(xml.str().find("message=\"2 of 2 runs failed&#10;"), std::string::npos) << xml.str();
}

// A message that names something new every run (a path, an output) is a new message every
// run: a few are kept, each with its run, and the rest are counted.
void fails_differently_each_run() {
  // Static, so the number carries on from run to run and into the second run_on below. No message
  // comes twice.
  static std::atomic<int> runs{0};  // this check's alone
  fail_with("failed in /tmp/sandbox-" + std::to_string(++runs));
}

TEST(Repeat, KeepsAFewDistinctMessagesAndCountsTheRest) {
  const harness::CheckEntry table[] = {entry("changing", fails_differently_each_run)};
  // Four runs past the limit, so four messages are left out whatever the limit is.
  const std::size_t times = report::kKeptMessages + 4;
  const HarnessRun run = run_on(table, {"--repeat", std::to_string(times), "--format", "json"});
  EXPECT_EQ(run.status, 1);
  const auto events = finish_events(run.out);
  const nlohmann::json& repeats = events.at("changing").at(0).at("repeats");
  EXPECT_EQ(repeats.at("failed"), times);
  EXPECT_EQ(repeats.at("messages").size(), report::kKeptMessages);
  // The earliest messages are kept in order: index 2 holds the one from run 3.
  EXPECT_EQ(repeats.at("messages").at(2).at("runs"), nlohmann::json::parse("[3]"));
  EXPECT_EQ(repeats.at("messages_left_out"), 4);
  // Equal to the messages left out only because each message here comes from a single run.
  EXPECT_EQ(repeats.at("runs_left_out"), 4);

  const HarnessRun text = run_on(table, {"--repeat", std::to_string(times), "--color", "never"});
  EXPECT_NE(text.out.find("\n-- 4 more distinct messages, from 4 runs, left out\n"),
            std::string::npos)
      << text.out;
  // Each repetition is told of as it ends.
  EXPECT_NE(text.out.find("repetition 1 of " + std::to_string(times) + ": 0 passed, 1 failed;"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace nerb::test
