// Direct launches: children that their owner watches itself.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/background_threads.h"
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

// A child that writes more than its scope keeps is ended, whichever way its output is read,
// and what was kept goes with the error: the first bytes up to the bound, and the last.
struct BoundCase {
  const char* name;
  ProcessOutput (*run)(ProcessScope& scope, const ProcessSpec& spec);
};

class OutputPastTheBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(OutputPastTheBound, EndsTheChildAndKeepsTheHeadAndTail) {
  constexpr std::size_t kBound = 1u << 20;
  ProcessScope scope;
  scope.keep_at_most(kBound);
  // 64 MiB to each stream, then a sleep the bound must cut short.
  const ProcessSpec spec = test_child({"flood", "64", "sleep", "600000"});
  const ProcessOutput output = GetParam().run(scope, spec);
  EXPECT_EQ(output.end, RunEnd::passed_output_bound);
  EXPECT_NE(output.stop_reason.find("passed 1 MiB, the most the suite keeps"), std::string::npos)
      << output.stop_reason;
  const ByteBuffer& passed = output.out.passed_bound() ? output.out : output.err;
  EXPECT_EQ(passed.size(), kBound);
  EXPECT_FALSE(passed.tail().empty());
  EXPECT_LE(passed.total(), 64u << 20);
  EXPECT_EQ(scope.running_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, OutputPastTheBound,
    ::testing::Values(BoundCase{"RunToCompletion",
                                [](ProcessScope& scope, const ProcessSpec& spec) {
                                  return run_to_completion(spec, std::nullopt, &scope);
                                }},
                      BoundCase{"BackgroundDrain",
                                [](ProcessScope& scope, const ProcessSpec& spec) {
                                  Child child = Child::spawn(spec, &scope);
                                  child.drain_in_background(true);
                                  return child.wait_with_output();
                                }},
                      BoundCase{"DirectWait",
                                [](ProcessScope& scope, const ProcessSpec& spec) {
                                  return Child::spawn(spec, &scope).wait_with_output();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A background drain outlives the handle that started it; the process can still wait for it
// before it exits, and it ends once its child's scope is ended.
TEST(Child, ABackgroundDrainIsWaitedForOnceItsScopeIsEnded) {
  ProcessScope scope;
  {
    Child child = spawn({"sleep", "600000"}, &scope);
    child.drain_in_background(true);
  }
  EXPECT_FALSE(wait_for_background_threads(std::chrono::milliseconds(100)));
  scope.end_all();
  EXPECT_TRUE(wait_for_background_threads(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace nerb::platform
