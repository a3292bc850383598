// When a child exited, seen as it happened though what it started still holds its output
// open: by the drain's own wait where the platform gives the exit as a handle, and by the
// thread that stands in for it elsewhere (forced here).
#include "platform/exit_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

using Clock = std::chrono::steady_clock;
using test::test_child;

// The child writes, starts what holds its output open for 1.5 s and exits with 3 at once.
ProcessSpec held_open_by_what_it_started() {
  return test_child({"out", "partial", "spawn", "2", "sleep", "1500", "exit", "3"});
}

// The least time the exit must be seen before the output ends.
constexpr std::chrono::milliseconds kGap{1000};

struct ExitCase {
  const char* name;
  bool by_thread;  // the watch where the platform gives no exit handle
  bool receiver;   // a background drain, not a run to completion
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitStamp : public testing::TestWithParam<ExitCase> {
 protected:
  void SetUp() override { native::ExitWatch::watch_by_thread_only(GetParam().by_thread); }
  void TearDown() override { native::ExitWatch::watch_by_thread_only(false); }
};

TEST_P(ExitStamp, TheExitIsSeenWhenItComesThoughTheOutputIsStillHeld) {
  if (!GetParam().receiver) {
    const ProcessOutput output = run_to_completion(held_open_by_what_it_started(), {}, nullptr);
    const Clock::time_point returned = Clock::now();
    EXPECT_EQ(output.status.code, 3);
    EXPECT_EQ(output.out, "partial");
    ASSERT_TRUE(output.exited_at.has_value());
    EXPECT_GE(returned - *output.exited_at, kGap);
    return;
  }
  Child child = Child::spawn(held_open_by_what_it_started(), nullptr);
  child.drain_in_background(true);
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
  while (!child.exited_at() && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::optional<Clock::time_point> exited = child.exited_at();
  ASSERT_TRUE(exited.has_value()) << "no exit seen within 30 s";
  const std::optional<DrainedOutput> drained = child.drained(std::chrono::seconds(30));
  ASSERT_TRUE(drained.has_value());
  EXPECT_EQ(drained->out, "partial");
  EXPECT_GE(drained->ended_at - *exited, kGap);
  const ProcessOutput output = child.wait_with_output();
  EXPECT_EQ(output.status.code, 3);
  EXPECT_EQ(output.exited_at, exited);
}

const ExitCase kExitCases[] = {
    {"run_by_exit_handle", false, false},
    {"run_by_thread", true, false},
    {"receiver_by_exit_handle", false, true},
    {"receiver_by_thread", true, true},
};

INSTANTIATE_TEST_SUITE_P(Watches, ExitStamp, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nerb::platform
