// Direct launches: children that their owner watches itself.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/process.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

using test::test_child;

std::string read_all(ReadPipe& pipe) {
  std::string text;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = pipe.read_some(buffer)) text.append(buffer.data(), n);
  return text;
}

Child spawn(std::vector<std::string> steps, ProcessScope* scope = nullptr) {
  return Child::spawn(test_child(std::move(steps)), scope);
}

TEST(Child, WaitWithOutputCollectsBothStreams) {
  Child child = spawn({"out", "out", "err", "err", "exit", "7"});
  const auto output = child.wait_with_output();
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.status.code, 7);
}

TEST(Child, TryWaitNeverBlocksAndTerminateEndsTheChild) {
  Child sleeper = spawn({"sleep", "600000"});
  EXPECT_FALSE(sleeper.try_wait().has_value());
  sleeper.terminate();
  EXPECT_FALSE(sleeper.wait().success());
}

TEST(Child, TerminateEndsWhatTheChildStartedToo) {
  Child child = spawn({"spawn", "2", "sleep", "600000", "out", "started", "sleep", "600000"});
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  std::array<char, 16> buffer{};
  ASSERT_GT(out->read_some(buffer), 0u);
  child.terminate();
  // The grandchild held the pipe too; the end of the stream means it is gone as well.
  EXPECT_EQ(read_all(*out), "");
  EXPECT_FALSE(child.wait().success());
}

// Terminating one child leaves the other children of its scope alone.
TEST(Child, TerminateSparesTheOtherChildrenOfItsScope) {
  ProcessScope scope;
  Child first = spawn({"sleep", "600000"}, &scope);
  Child second = spawn({"sleep", "600000"}, &scope);
  first.terminate();
  EXPECT_FALSE(first.wait().success());
  EXPECT_FALSE(second.try_wait().has_value());
  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  EXPECT_FALSE(second.wait().success());
}

TEST(Child, TakenPipesAreHandedOutOnce) {
  Child child = spawn({"out", "x"});
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(child.take_stdout().has_value());
  EXPECT_TRUE(child.take_stderr().has_value());
  EXPECT_EQ(read_all(*out), "x");
  EXPECT_EQ(child.wait().code, 0);
  EXPECT_THROW(child.try_wait(), OsError);
}

}  // namespace
}  // namespace nerb::platform
