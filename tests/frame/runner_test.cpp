// The command runner on real children. POSIX shell children; the Windows build has its own.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "frame/failure.h"
#include "frame/platform/process.h"
#include "frame/tool_launch.h"

namespace nerb::platform {
namespace {

// The script goes to the shell as one argument after -c, and the child's environment is neither
// added to nor cut down. An absent input and an empty one are different cases, which is why the
// parameter is optional.
ProcessOutput sh(const std::string& script, std::optional<std::string> input = std::nullopt) {
  return run_to_completion(ProcessSpec{"/bin/sh", {"-c", script}, {}, {}}, input);
}

TEST(Runner, FeedsStandardInputExactly) {
  // The third input needs its length of 4: built from the bare literal, the string would end at
  // the leading zero byte and be empty.
  for (const std::string& input : {std::string("hello world\n"), std::string("no line feed"),
                                   std::string("\0\xFF\r\n", 4), std::string()}) {
    SCOPED_TRACE(input);
    const auto output = sh("cat", input);
    EXPECT_EQ(output.out, input);
    EXPECT_EQ(output.status.code, 0);
  }
}

TEST(Runner, WithoutInputTheChildSeesAnEmptyClosedStream) {
  // wc reads up to the end of the stream, so a stream left open would hang the run here instead of
  // printing 0.
  const auto output = sh("wc -c; cat");
  EXPECT_EQ(output.out, "0\n");
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, DrainsLargeInterleavedOutputOnBothStreams) {
  // 64 MiB to each stream, in 1 MiB turns, while 16 MiB of input is being fed.
  const auto output =
      sh("cat >/dev/null & i=0; while [ $i -lt 64 ]; do head -c 1048576 /dev/zero;"
         " head -c 1048576 /dev/zero >&2; i=$((i+1)); done; wait",
         std::string(16u << 20, 'x'));
  // 64 turns of 1048576 bytes make 64 << 20. A pipe holds far less than that, so a runner that
  // read one stream to its end before the other would leave the child blocked.
  EXPECT_EQ(output.out.size(), 64u << 20);
  EXPECT_EQ(output.err.size(), 64u << 20);
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, AChildThatNeverReadsItsInputDoesNotHurtTheSuite) {
  // 8 MiB is more than a pipe buffers, so the suite is still writing when the child exits. Such a
  // write raises SIGPIPE, which by default ends the writing process.
  const auto output = sh("echo early; exit 3", std::string(8u << 20, 'x'));
  EXPECT_EQ(output.out, "early\n");
  EXPECT_EQ(output.status.code, 3);
}

TEST(Runner, ExitStatusesAreReportedAsTheyAre) {
  EXPECT_EQ(sh("exit 255").status.code, 255);
  // $$ is the shell's own process id, so the shell kills itself. A death by signal has no exit
  // code: code is then -1 and signal holds the number.
  const auto killed = sh("kill -9 $$");
  EXPECT_EQ(killed.status.code, -1);
  EXPECT_EQ(killed.status.signal, SIGKILL);
  EXPECT_FALSE(killed.status.success());
  EXPECT_EQ(killed.status.describe(), "signal: 9 (SIGKILL)");
  EXPECT_EQ(sh("exit 4").status.describe(), "exit code: 4");
}

TEST(Runner, AMissingExecutableIsALaunchFailure) {
  EXPECT_THROW(run_to_completion(ProcessSpec{"/nonexistent/nerb", {}, {}, {}}, std::nullopt),
               OsError);
  frame::ToolLaunch launch("/nonexistent/nerb", "/tmp");
  try {
    frame::run_or_fail(launch, "failed to run nerb list");
    FAIL() << "no failure";
  } catch (const frame::CheckFailure& failure) {
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(failure.what()).rfind("failed to run nerb list: ", 0), 0u)
        << failure.what();
    EXPECT_NE(std::string(failure.what()).find("No such file or directory"), std::string::npos);
  }
}

#ifdef __linux__
std::set<int> numbers_in(const std::string& lines) {
  std::set<int> numbers;
  std::istringstream in(lines);
  for (int n; in >> n;) numbers.insert(n);
  return numbers;
}

std::set<int> own_descriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// Pipes held for one check's child must never leak into another child.
TEST(Runner, ChildrenInheritNoneOfTheSuitesPipes) {
  const std::set<int> before = own_descriptors();
  Child held = Child::spawn(ProcessSpec{"/bin/sh", {"-c", "sleep 5"}, {}, {}});
  std::set<int> held_pipes;
  for (int fd : own_descriptors()) {
    if (!before.contains(fd)) held_pipes.insert(fd);
  }
  // With no new descriptors the loop below would check nothing and pass.
  ASSERT_FALSE(held_pipes.empty());
  // $$ is the process just started, so the listing shows what that child received while held's
  // pipes are still open.
  const std::set<int> in_child = numbers_in(sh("ls /proc/$$/fd").out);
  for (int fd : held_pipes) EXPECT_FALSE(in_child.contains(fd)) << "descriptor " << fd;
  held.terminate();
  held.wait();
}
#endif

TEST(ProcessScope, EndAllStopsARunningChildAndRefusesNewOnes) {
  ProcessScope scope;
  std::optional<ProcessOutput> result;
  std::thread check([&] {
    ProcessScope::Binding binding(scope);
    // The grandchild keeps the pipes open: only ending the whole group lets the run return.
    result = sh("sleep 600 & sleep 600");
  });
  while (scope.running_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A child has to be running by now. Had the scope ended before the launch, sh would throw in the
  // thread, and an exception leaving a thread ends the whole program.
  scope.end_all();
  // The join comes before result is read, so the two threads need no lock for it.
  check.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status.signal, SIGKILL);
  EXPECT_EQ(scope.running_count(), 0u);
  ProcessScope::Binding binding(scope);
  // An ended scope stays closed, even for a command that would finish at once.
  EXPECT_THROW(sh("true"), OsError);
}

}  // namespace
}  // namespace nerb::platform
#endif
