// The command runner and process scopes on real children, the same on every platform.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/awkward_arguments.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

using test::test_child;
using test::test_child_path;

ProcessOutput run(std::vector<std::string> steps, std::optional<std::string> input = std::nullopt,
                  ProcessScope* scope = nullptr) {
  return run_to_completion(test_child(std::move(steps)), input, scope);
}

void wait_until_running(ProcessScope& scope) {
  while (scope.running_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(Runner, FeedsStandardInputExactly) {
  for (const std::string& input : {std::string("hello world\n"), std::string("no line feed"),
                                   std::string("\0\xFF\r\n\x1A", 5), std::string()}) {
    SCOPED_TRACE(input);
    const auto output = run({"echo"}, input);
    EXPECT_EQ(output.out, input);
    EXPECT_EQ(output.status.code, 0);
  }
}

TEST(Runner, WithoutInputTheChildSeesAnEmptyClosedStream) {
  const auto output = run({"count", "echo"});
  EXPECT_EQ(output.out, "0");
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, DrainsLargeOutputOnBothStreamsWhileFeedingInput) {
  const auto output = run({"swallow", "flood", "32"}, std::string(8u << 20, 'x'));
  EXPECT_EQ(output.out.size(), 32u << 20);
  EXPECT_EQ(output.err.size(), 32u << 20);
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, AChildThatNeverReadsItsInputDoesNotHurtTheSuite) {
  const auto output = run({"out", "early", "exit", "3"}, std::string(8u << 20, 'x'));
  EXPECT_EQ(output.out, "early");
  EXPECT_EQ(output.status.code, 3);
}

TEST(Runner, ExitCodesAreReportedAsTheyAre) {
  for (const int code : {0, 1, 4, 255}) {
    const ExitStatus status = run({"exit", std::to_string(code)}).status;
    EXPECT_EQ(status.code, code);
    EXPECT_EQ(status.success(), code == 0);
    EXPECT_EQ(status.describe(), "exit code: " + std::to_string(code));
  }
}

TEST(Runner, AMissingExecutableIsALaunchFailureNamingTheProgram) {
  const auto missing = test_child_path().parent_path() / "no-such-nerb";
  try {
    run_to_completion(ProcessSpec{missing, {}, {}, {}}, std::nullopt, nullptr);
    FAIL() << "started anyway";
  } catch (const OsError& error) {
    const std::string what = error.what();
    EXPECT_EQ(what.rfind("could not start ", 0), 0u) << what;
    EXPECT_NE(what.find("(os error 2)"), std::string::npos) << what;
  }
}

TEST(Runner, TheChildGetsTheBuiltEnvironment) {
  ProcessSpec spec = test_child({"env", "NERB_SET", "env", "NERB_REMOVED"});
  spec.overrides = {{"NERB_SET", "first"}, {"NERB_REMOVED", "x"}, {"NERB_SET", "second"}};
  spec.removals = {"NERB_REMOVED"};
  EXPECT_EQ(run_to_completion(spec, std::nullopt, nullptr).out, "second\n<unset>\n");
}

// Every argument reaches the child as it was added, however a shell or a command line
// would have to quote it.
TEST(Runner, AChildReceivesExactlyTheArgumentsAdded) {
  std::vector<std::string> steps{"argv"};
  steps.insert(steps.end(), test::kAwkwardArguments.begin(), test::kAwkwardArguments.end());
  const ProcessOutput output = run_to_completion(test_child(steps), std::nullopt, nullptr);
  ASSERT_EQ(output.status.code, 0) << output.err;
  const std::string_view out = output.out;
  std::vector<std::string> got;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\0', start);
    ASSERT_NE(end, std::string::npos) << "unterminated argument in " << out;
    got.emplace_back(out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(got, test::kAwkwardArguments);
}

TEST(ProcessScope, EndAllStopsARunningChildWithWhatItStartedAndRefusesNewOnes) {
  ProcessScope scope;
  std::optional<ProcessOutput> output;
  // The grandchild keeps the pipes open: ending the scope stops the run's reading as well
  // as the processes, and the run reports that it was stopped.
  std::thread check([&] {
    output = run({"spawn", "2", "sleep", "600000", "sleep", "600000"}, {}, &scope);
  });
  wait_until_running(scope);
  scope.end_all();
  check.join();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->end, RunEnd::stopped_by_scope);
  EXPECT_EQ(output->stop_reason,
            "the check was stopped while its child's output was still being read");
  EXPECT_EQ(scope.running_count(), 0u);
  EXPECT_THROW(run({"exit", "0"}, {}, &scope), OsError);
}

// A child that has ended while what it started holds its output open: ending the scope stops
// the run and says so, with what had been written.
TEST(ProcessScope, EndAllStopsARunHeldOpenByWhatAnEndedChildStarted) {
  ProcessScope scope;
  std::optional<ProcessOutput> output;
  std::thread check([&] {
    output = run({"out", "partial", "spawn", "2", "sleep", "600000", "sleep", "300", "exit", "3"},
                 {}, &scope);
  });
  // The child ends after 0.3 s; what it started goes on holding the pipes.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  scope.end_all();
  check.join();
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->end, RunEnd::stopped_by_scope);
  ASSERT_TRUE(output->ended_before.has_value());
  EXPECT_EQ(output->ended_before->code, 3);
  EXPECT_EQ(output->out, "partial");
  EXPECT_NE(output->stop_reason.find("the child itself had ended (exit code: 3)"),
            std::string::npos)
      << output->stop_reason;
}

// A grandchild outlives the child that started it; ending the scope still reaches it.
TEST(ProcessScope, EndAllStopsWhatAChildStartedAfterTheChildHasEnded) {
  ProcessScope scope;
  Child child =
      Child::spawn(test_child({"spawn", "2", "sleep", "600000", "out", "started"}), &scope);
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(child.wait().code, 0);
#if !NERB_FOLLOWS_GROUPS_ONLY
  // The grandchild still runs, and counts as the scope's (a build that follows process
  // groups only counts the children themselves).
  EXPECT_EQ(scope.running_count(), 1u);
#endif
  scope.end_all();
  EXPECT_EQ(scope.running_count(), 0u);
  // The grandchild holds the pipe too: the end of the stream means it is gone.
  std::string text;
  std::array<char, 64> buffer{};
  while (const std::size_t n = out->read_some(buffer)) text.append(buffer.data(), n);
  EXPECT_EQ(text, "started");
}

TEST(ProcessScope, ReleasingAChildHandleLeavesTheChildRunningInItsScope) {
  ProcessScope scope;
  { Child child = Child::spawn(test_child({"sleep", "600000"}), &scope); }
  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  for (int i = 0; i < 200 && scope.running_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(scope.running_count(), 0u);
}

}  // namespace
}  // namespace nerb::platform
