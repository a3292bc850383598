#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/check_context.h"
#include "harness/check_entry.h"
#include "harness/harness.h"
#include "platform/host.h"
#include "platform/path_text.h"
#include "platform/process.h"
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
  const harness::CheckEntry table[] = {
      test::entry("a_passes", test::passing_check),
      test::entry("b_fails", test::failing_check),
      test::entry("c_throws_std", throws_std_exception),
      test::entry("d_throws_other", throws_something_else),
      test::entry("e_passes", test::passing_check),
  };
  const Expected expected[] = {
      {"a_passes", "ok", ""},
      {"b_fails", "failed", std::string(test::kFailingMessage)},
      {"c_throws_std", "failed", "check threw an unexpected exception: disk on fire"},
      {"d_throws_other", "failed", "check threw an unexpected exception of unknown type"},
      {"e_passes", "ok", ""},
  };
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("--test-threads ") + threads);
    const test::HarnessRun run =
        test::run_on(table, {"--format", "json", "--test-threads", threads});
    EXPECT_EQ(run.status, 1);
    const auto events = test::finish_events(run.out);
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
    const auto lines = test::json_lines(run.out);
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
  const harness::CheckEntry table[] = {
      test::entry("bad", test::failing_check),
      test::entry("ok_one", test::passing_check),
      test::entry("ok_two", test::passing_check),
  };
  const StatusCase cases[] = {
      {{}, 1},
      {{"bad"}, 1},
      {{"ok"}, 0},
      {{"--skip", "bad"}, 0},
      {{"nothing_matches"}, kEmptySelectionStatus},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(test::run_on(table, c.args).status, c.status);
  }
}

// Fails with what it finds bound to its thread, so the report shows it.
void reports_its_context() {
  if (harness::current_check_context().scope == nullptr) test::fail_with("no process scope");
  test::fail_with("tool: " + platform::path_to_utf8(harness::current_check_context().tool_path));
}

TEST(RunLoop, ChecksSeeTheToolPathAndAScope) {
  const harness::CheckEntry table[] = {test::entry("context", reports_its_context)};
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "tool: " + std::string(test::kFakeToolPath)},
      {{"--tool", "/elsewhere/nerb"}, "tool: /elsewhere/nerb"},
      {{"--tool=/with space/nerb"}, "tool: /with space/nerb"},
      // Made absolute against the working directory before any check sees it.
      {{"--tool", "rel/nerb"},
       "tool: " + platform::path_to_utf8(std::filesystem::current_path() / "rel" / "nerb")},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--format", "json"});
    const auto events = test::finish_events(test::run_on(table, all).out);
    ASSERT_EQ(events.count("context"), 1u);
    EXPECT_EQ(events.at("context").front().at("message"), message);
  }
}

void takes_a_moment() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A limit of zero would cut this check short at once; zero means no limit.
TEST(RunLoop, TimeoutZeroMeansNoLimit) {
  const harness::CheckEntry table[] = {test::entry("takes_a_moment", takes_a_moment)};
  const test::HarnessRun run = test::run_on(table, {"--timeout", "0", "-q"});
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
  const harness::CheckEntry table[] = {
      test::entry("c1", counts_concurrency), test::entry("c2", counts_concurrency),
      test::entry("c3", counts_concurrency), test::entry("c4", counts_concurrency),
      test::entry("c5", counts_concurrency), test::entry("c6", counts_concurrency),
  };
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    g_running = 0;
    g_most_running = 0;
    const test::HarnessRun run =
        test::run_on(table, {"--test-threads", std::to_string(limit), "--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::finish_events(run.out).size(), std::size(table));
    EXPECT_GE(g_most_running.load(), 1);
    EXPECT_LE(g_most_running.load(), limit);
  }
}

std::atomic<bool> g_released{false};
std::atomic<bool> g_run_in_flight{false};

// Waits up to 10 s for the check after it to start, as a check waits on a hung tool: with a
// run of the tool in flight when `g_run_in_flight` is set, else with none.
void waits_for_the_next_check() {
  if (g_run_in_flight) {
    report::ProgramRun run;
    run.argv = {"nerb", "poll", "hung", "--once"};
    run.started = std::chrono::steady_clock::now();
    current_check_context().transcript->start(std::move(run));
  }
  for (int i = 0; i < 1000 && !g_released; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!g_released) throw CheckFailure("the next check never started");
}
void releases_the_first_check() {
  g_released = true;
}

// Without --test-threads, a check gives up its place at its slow note, or once one run of the
// tool has been in flight for 2 s; a check that waits on nothing of the tool keeps it. An
// explicit --test-threads is kept whatever the checks wait on. The places taken from the
// machine are filled with waiting checks, so the last check starts only beside them.
TEST(RunLoop, ACheckWaitingOnTheToolStepsAsideOnlyWhenThreadsAreNotGiven) {
  struct Case {
    const char* label;
    const char* threads;  // empty: not given
    const char* slow_note;
    bool run_in_flight;
    bool waiters_pass;
  };
  const Case cases[] = {
      {"past its slow note", "", "1", false, true},
      {"a run in flight, no slow note", "", "0", true, true},
      {"nothing in flight, no slow note", "", "0", false, false},
      {"--test-threads 1, past its slow note", "1", "1", false, false},
      {"--test-threads 1, a run in flight", "1", "0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool given = *c.threads != '\0';
    const unsigned waiters = given ? 1u : std::max(platform::cpu_count(), 2u);
    std::vector<std::string> names;
    for (unsigned i = 0; i < waiters; ++i) names.push_back("a_waits_" + std::to_string(i));
    std::vector<harness::CheckEntry> table;
    for (const std::string& name : names)
      table.push_back(test::entry(name, waits_for_the_next_check));
    table.push_back(test::entry("b_releases", releases_the_first_check));
    g_released = false;
    g_run_in_flight = c.run_in_flight;
    std::vector<std::string> args = {"--slow-note", c.slow_note, "--timeout",
                                     "4",           "--format",  "json"};
    if (given) args.insert(args.end(), {"--test-threads", c.threads});
    const test::HarnessRun run = test::run_on(table, args);
    EXPECT_EQ(run.status, c.waiters_pass ? 0 : 1) << run.out;
    const auto events = test::finish_events(run.out);
    for (const std::string& name : names) ASSERT_EQ(events.count(name), 1u) << run.out;
    EXPECT_EQ(events.at("b_releases").front().at("event"), "ok");
    // Whether the last check started beside every waiting one, or only once one of them had
    // been cut short (a waiter whose limit came a moment later may then see the release).
    bool a_waiter_ended_first = false;
    for (const nlohmann::json& event : test::json_lines(run.out)) {
      if (event.value("name", "") == "b_releases" && event.value("event", "") == "started") break;
      a_waiter_ended_first = a_waiter_ended_first || (event.value("type", "") == "test" &&
                                                      event.value("event", "") != "started");
    }
    EXPECT_EQ(a_waiter_ended_first, !c.waiters_pass) << run.out;
    if (c.waiters_pass) {
      for (const std::string& name : names) {
        EXPECT_EQ(events.at(name).front().at("event"), "ok") << name;
      }
    }
  }
}

}  // namespace
}  // namespace nerb::harness
