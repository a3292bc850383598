// Direct launches: children that their owner watches itself.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <thread>

#include "frame/platform/process.h"

namespace nerb::platform {
namespace {

Child spawn_sh(const std::string& script) {
  return Child::spawn(ProcessSpec{"/bin/sh", {"-c", script}, {}, {}});
}

TEST(Child, WaitWithOutputCollectsBothStreams) {
  Child child = spawn_sh("printf out; printf err >&2; exit 7");
  const auto output = child.wait_with_output();
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.status.code, 7);
}

TEST(Child, TryWaitNeverBlocks) {
  // No result of this child is checked, because it may end at once or wait, depending on that
  // input.
  Child child = spawn_sh("read line; exit 5");  // stdin is the test's own: it may be empty
  Child sleeper = spawn_sh("sleep 600");
  EXPECT_FALSE(sleeper.try_wait().has_value());
  sleeper.terminate();
  const auto status = sleeper.wait();
  // A child ended by a signal has no exit code of its own; -1 stands in for it.
  EXPECT_EQ(status.code, -1);
  child.terminate();
}

TEST(Child, TerminateEndsWhatTheChildStartedToo) {
  Child child = spawn_sh("sleep 600 & echo started; wait");
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  std::array<char, 16> buffer{};
  // The shell echoes only after it has started the background sleep, so once a byte arrives the
  // grandchild exists and terminate() has something to reach.
  ASSERT_GT(out->read_some(buffer), 0u);
  child.terminate();
  // The grandchild held the pipe too; end of stream means it is gone as well.
  while (out->read_some(buffer) > 0) {
  }
  EXPECT_FALSE(child.wait().success());
}

TEST(Child, TakenPipesAreHandedOutOnce) {
  Child child = spawn_sh("true");
  EXPECT_TRUE(child.take_stdout().has_value());
  EXPECT_FALSE(child.take_stdout().has_value());
  EXPECT_TRUE(child.take_stderr().has_value());
  EXPECT_EQ(child.wait().code, 0);
  // wait() has already collected the exit status, so there is nothing left to ask the system for.
  EXPECT_THROW(child.try_wait(), OsError);
}

TEST(Child, ReleasingTheHandleLeavesTheChildRunning) {
  // Declared outside the block, so that it outlives both the binding and the child handle and can
  // still count the process.
  ProcessScope scope;
  {
    ProcessScope::Binding binding(scope);
    Child child = spawn_sh("sleep 600");
  }
  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  // The count may take a moment to fall after end_all(), so it is polled for up to 200 x 10 ms,
  // about two seconds.
  for (int i = 0; i < 200 && scope.running_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(scope.running_count(), 0u);
}

}  // namespace
}  // namespace nerb::platform
#endif
