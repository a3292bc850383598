#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "frame/check_context.h"
#include "frame/failure.h"
#include "frame/path_text.h"
#include "frame/platform/process.h"
#include "tests/harness/harness_run.h"

namespace nerb::harness {
namespace {

void throws_std_exception() {
  throw std::runtime_error("disk on fire");
}
void throws_something_else() {
  throw 7;
}

struct Expected {
  std::string name;
  std::string event;
  std::string message;  // for failed checks
};

TEST(RunLoop, EveryCheckEndsWithItsOwnOutcome) {
  const frame::CheckEntry table[] = {
      testing::entry("a_passes", testing::passing_check),
      testing::entry("b_fails", testing::failing_check),
      testing::entry("c_throws_std", throws_std_exception),
      testing::entry("d_throws_other", throws_something_else),
      testing::entry("e_passes", testing::passing_check),
  };
  const Expected expected[] = {
      {"a_passes", "ok", ""},
      {"b_fails", "failed", std::string(testing::kFailingMessage)},
      {"c_throws_std", "failed", "check threw an unexpected exception: disk on fire"},
      {"d_throws_other", "failed", "check threw an unexpected exception of unknown type"},
      {"e_passes", "ok", ""},
  };
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("--test-threads ") + threads);
    const testing::HarnessRun run =
        testing::run_on(table, {"--format", "json", "--test-threads", threads});
    EXPECT_EQ(run.status, 1);
    const auto events = testing::finish_events(run.out);
    EXPECT_EQ(events.size(), std::size(expected)) << run.out;
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      const auto found = events.find(e.name);
      ASSERT_NE(found, events.end());
      ASSERT_EQ(found->second.size(), 1u);
      const nlohmann::json& event = found->second.front();
      EXPECT_EQ(event.at("event"), e.event);
      if (e.event == "failed") {
        EXPECT_EQ(event.at("message"), e.message);
      }
    }
    const auto lines = testing::json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("passed"), 2);
    EXPECT_EQ(lines.back().at("failed"), 3);
  }
}

struct StatusCase {
  std::vector<std::string> args;
  int status;
};

TEST(RunLoop, ExitStatusSaysWhetherAnySelectedCheckFailed) {
  const frame::CheckEntry table[] = {
      testing::entry("bad", testing::failing_check),
      testing::entry("ok_one", testing::passing_check),
      testing::entry("ok_two", testing::passing_check),
  };
  const StatusCase cases[] = {
      {{}, 1}, {{"bad"}, 1}, {{"ok"}, 0}, {{"--skip", "bad"}, 0}, {{"nothing_matches"}, 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(testing::run_on(table, c.args).status, c.status);
  }
}

// Fails with what it finds bound to its thread, so the report shows it.
void reports_its_context() {
  if (platform::ProcessScope::current() == nullptr) frame::fail_plain("no process scope");
  frame::fail_plain("tool: " + frame::path_to_utf8(frame::current_check_context().tool_path));
}

TEST(RunLoop, ChecksSeeTheToolPathAndAScope) {
  const frame::CheckEntry table[] = {testing::entry("context", reports_its_context)};
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "tool: " + std::string(testing::kFakeToolPath)},
      {{"--tool", "/elsewhere/nerb"}, "tool: /elsewhere/nerb"},
      {{"--tool=/with space/nerb"}, "tool: /with space/nerb"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--format", "json"});
    const auto events = testing::finish_events(testing::run_on(table, all).out);
    ASSERT_EQ(events.count("context"), 1u);
    EXPECT_EQ(events.at("context").front().at("message"), message);
  }
}

void takes_a_moment() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A limit of zero would cut this check short at once; zero means no limit.
TEST(RunLoop, TimeoutZeroMeansNoLimit) {
  const frame::CheckEntry table[] = {testing::entry("takes_a_moment", takes_a_moment)};
  const testing::HarnessRun run = testing::run_on(table, {"--timeout", "0", "-q"});
  EXPECT_EQ(run.status, 0) << run.out;
}

// Shared by the checks of the next test only; reset before each run.
std::atomic<int> g_running{0};
std::atomic<int> g_most_running{0};

void counts_concurrency() {
  const int now = ++g_running;
  int most = g_most_running.load();
  while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
  }
  // Long enough for the checks to overlap when the limit is not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  --g_running;
}

TEST(RunLoop, NeverRunsMoreChecksAtOnceThanAllowed) {
  const frame::CheckEntry table[] = {
      testing::entry("c1", counts_concurrency), testing::entry("c2", counts_concurrency),
      testing::entry("c3", counts_concurrency), testing::entry("c4", counts_concurrency),
      testing::entry("c5", counts_concurrency), testing::entry("c6", counts_concurrency),
  };
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    g_running = 0;
    g_most_running = 0;
    const testing::HarnessRun run =
        testing::run_on(table, {"--test-threads", std::to_string(limit), "--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::finish_events(run.out).size(), std::size(table));
    EXPECT_GE(g_most_running.load(), 1);
    EXPECT_LE(g_most_running.load(), limit);
  }
}

}  // namespace
}  // namespace nerb::harness
