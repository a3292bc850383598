// Checks whose children outlive them: a hung check cut short by the time limit, and a
// background child left behind by a check that returned.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "harness/check_context.h"
#include "harness/check_entry.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/harness/harness_run.h"
#include "tests/support/process_watch_posix.h"

namespace nerb::harness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The checks below get a scratch folder as their tool path and leave process ids in it.
fs::path scratch() {
  return harness::current_check_context().tool_path;
}

platform::ProcessScope* scope() {
  return harness::current_check_context().scope;
}

platform::ProcessSpec shell(std::string script) {
  return platform::ProcessSpec{
      "/bin/sh", {"-c", std::move(script), "sh", platform::path_to_utf8(scratch())}, {}, {}};
}

// Blocks on a child whose own child sleeps too: only ending the whole group frees it.
void hangs_on_a_child() {
  (void)platform::run_to_completion(
      shell("echo $$ > \"$1/pids.tmp\"; sleep 600 & echo $! >> \"$1/pids.tmp\"; "
            "mv \"$1/pids.tmp\" \"$1/pids\"; wait"),
      std::nullopt, scope());
}

// Blocks on the output of a child that has ended and been waited for, but left a child of
// its own holding the pipe: only ending the group of a child already reaped frees it.
void hangs_on_what_an_ended_child_left() {
  platform::Child child = platform::Child::spawn(
      shell("echo $$ > \"$1/pids.tmp\"; sleep 600 & echo $! >> \"$1/pids.tmp\"; "
            "mv \"$1/pids.tmp\" \"$1/pids\""),
      scope());
  std::optional<platform::ReadPipe> out = child.take_stdout();
  (void)child.wait();
  std::array<char, 64> buffer;
  while (out->read_some(buffer) > 0) {
  }
}

// Starts a child that keeps running, waits until it has said who it is, and returns.
void leaves_a_child_running() {
  platform::Child child = platform::Child::spawn(
      shell("echo $$ > \"$1/pids.tmp\"; mv \"$1/pids.tmp\" \"$1/pids\"; exec sleep 600"), scope());
  for (int i = 0; i < 1000 && !fs::exists(scratch() / "pids"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
}

// Leaves a child of its own running, detached from the pipes, and returns at once.
void leaves_a_grandchild_running() {
  (void)platform::run_to_completion(
      shell("sleep 600 </dev/null >/dev/null 2>&1 & echo $! > \"$1/pids\""), std::nullopt, scope());
}

// Its child is waited for and says who it is: nothing of it runs when the check returns.
void waits_for_its_child() {
  (void)platform::run_to_completion(shell("echo $$ > \"$1/pids\""), std::nullopt, scope());
}

// Fails unless every process the check before it recorded is gone and collected: with one
// check at a time, it starts only once that check has ended.
void finds_the_check_before_cleaned_up() {
  const std::vector<pid_t> pids = test::read_pids(scratch() / "pids");
  if (pids.empty()) test::fail_with("the check before never said who its processes were");
  for (const pid_t pid : pids) {
    siginfo_t info{};
    // Succeeds for a child of this process that runs or that has ended and is not collected.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      test::fail_with("process " + std::to_string(pid) + " still holds a slot");
    }
    if (test::is_running(pid)) test::fail_with("process " + std::to_string(pid) + " still runs");
  }
}

using test::ends_soon;
using test::read_pids;

TEST(Leftovers, AreEndedAndCollectedWhenTheirCheckEnds) {
  const std::tuple<const char*, harness::CheckFn, const char*> cases[] = {
      {"a child waited for", waits_for_its_child, nullptr},
      {"a child left running", leaves_a_child_running,
       "\nnote: ended 1 process(es) left running by leaves\n"},
      {"a grandchild left running", leaves_a_grandchild_running,
       "\nnote: ended 1 process(es) left running by leaves\n"},
  };
  for (const auto& [label, leaves, note] : cases) {
    SCOPED_TRACE(label);
    const platform::TempDir dir = platform::TempDir::create("harness-leftover");
    const harness::CheckEntry table[] = {
        test::entry("leaves", leaves),
        test::entry("looks", finds_the_check_before_cleaned_up),
    };
    const test::HarnessRun run = test::run_on(table, {"--tool", platform::path_to_utf8(dir.path()),
                                                      "--color", "never", "--test-threads", "1"});
    EXPECT_EQ(run.status, 0) << run.out;
    if (note != nullptr) {
      EXPECT_NE(run.out.find(note), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out.find("left running"), std::string::npos) << run.out;
    }
  }
}

TEST(TimeLimit, EndsAHungCheckAndItsChildren) {
  const std::pair<const char*, harness::CheckFn> hangs[] = {
      {"on a child", hangs_on_a_child},
      {"on what an ended child left", hangs_on_what_an_ended_child_left},
  };
  for (const auto& [label, hang] : hangs) {
    SCOPED_TRACE(label);
    const platform::TempDir dir = platform::TempDir::create("harness-limit");
    const harness::CheckEntry table[] = {
        test::entry("hangs", hang),
        test::entry("passes", test::passing_check),
    };
    const test::HarnessRun run =
        test::run_on(table, {"--timeout", "1", "--tool", platform::path_to_utf8(dir.path()),
                             "--format", "json", "--test-threads", "2"});
    EXPECT_EQ(run.status, 1);
    const auto events = test::finish_events(run.out);
    ASSERT_EQ(events.count("hangs"), 1u) << run.out;
    // Its thread returned once the children died, which must not count as passing.
    ASSERT_EQ(events.at("hangs").size(), 1u) << run.out;
    EXPECT_EQ(events.at("hangs").front().at("event"), "failed");
    EXPECT_EQ(events.at("hangs").front().at("message"), "check exceeded the time limit of 1 s");
    EXPECT_EQ(events.at("passes").front().at("event"), "ok");

    const std::vector<pid_t> pids = read_pids(dir.path() / "pids");
    ASSERT_EQ(pids.size(), 2u) << "the child never said who it was";
    for (pid_t pid : pids) EXPECT_TRUE(ends_soon(pid)) << "process " << pid << " still runs";
  }
}

TEST(Leftovers, AreEndedAndNamedUnderTheirCheck) {
  const platform::TempDir dir = platform::TempDir::create("harness-leftover");
  const harness::CheckEntry table[] = {
      test::entry("leaves_child", leaves_a_child_running),
      test::entry("passes", test::passing_check),
  };
  const test::HarnessRun run =
      test::run_on(table, {"--tool", platform::path_to_utf8(dir.path()), "--color", "never"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nnote: ended 1 process(es) left running by leaves_child\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("left running by passes"), std::string::npos) << run.out;

  const std::vector<pid_t> pids = read_pids(dir.path() / "pids");
  ASSERT_EQ(pids.size(), 1u) << "the child never said who it was";
  EXPECT_TRUE(ends_soon(pids.front()));
}

// Its child was waited for, but what it started still runs: it is ended with its check and
// named like a child left running.
TEST(Leftovers, WhatAnEndedChildStartedIsEndedWithItsCheck) {
  const platform::TempDir dir = platform::TempDir::create("harness-leftover");
  const harness::CheckEntry table[] = {
      test::entry("leaves_grandchild", leaves_a_grandchild_running)};
  const test::HarnessRun run =
      test::run_on(table, {"--tool", platform::path_to_utf8(dir.path()), "--color", "never"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nnote: ended 1 process(es) left running by leaves_grandchild\n"),
            std::string::npos)
      << run.out;
  const std::vector<pid_t> pids = read_pids(dir.path() / "pids");
  ASSERT_EQ(pids.size(), 1u) << "the grandchild never said who it was";
  EXPECT_TRUE(ends_soon(pids.front()));
}

}  // namespace
}  // namespace nerb::harness
