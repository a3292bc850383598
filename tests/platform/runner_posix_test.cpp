// What the runner does that only POSIX has: signals and inherited descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/background_threads.h"
#include "platform/process.h"
#include "tests/support/test_child_launch.h"
#include "tests/support/thread_count_linux.h"

namespace nerb::platform {
namespace {

ProcessOutput sh(const std::string& script) {
  return run_to_completion(ProcessSpec{"/bin/sh", {"-c", script}, {}, {}}, std::nullopt, nullptr);
}

TEST(RunnerPosix, AChildEndedByASignalHasNoExitCode) {
  const auto killed = sh("kill -9 $$").status;
  EXPECT_EQ(killed.code, -1);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_FALSE(killed.success());
  EXPECT_EQ(killed.describe(), "signal: 9 (SIGKILL)");
}

// The caller's own loop serves the pipes and, with an exit handle, the exit: a run costs no
// thread (one where a thread has to watch the exit).
TEST(RunnerPosix, ARunToCompletionCostsNoThread) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc on this system";
  ASSERT_TRUE(wait_for_background_threads(std::chrono::seconds(30)));
  const std::size_t before = test::thread_count();
  std::optional<std::size_t> during;
  const ProcessOutput output = run_to_completion(
      ProcessSpec{"/bin/sh", {"-c", "sleep 0.2; echo done"}, {}, {}}, std::nullopt, nullptr,
      [&](const ProcessIdentity&) { during = test::thread_count(); });
  EXPECT_EQ(output.out, "done\n");
  ASSERT_TRUE(during.has_value());
#if NERB_PORTABLE_POSIX
  EXPECT_EQ(*during, before + 1);
#else
  EXPECT_EQ(*during, before);
#endif
  EXPECT_TRUE(output.exited_at.has_value());
}

TEST(RunnerPosix, TheChildStartsWithDefaultSignalsWhateverTheSuiteIgnores) {
  // The suite ignores SIGPIPE; a shell that found it ignored at its start could not undo that.
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(sh("kill -PIPE $$").status.signal, SIGPIPE);
}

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
TEST(RunnerPosix, ChildrenInheritNoneOfTheSuitesPipes) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc on this system";
  const std::set<int> before = own_descriptors();
  Child held = Child::spawn(test::test_child({"sleep", "5000"}), nullptr);
  std::set<int> held_pipes;
  for (int fd : own_descriptors()) {
    if (!before.contains(fd)) held_pipes.insert(fd);
  }
  ASSERT_FALSE(held_pipes.empty());
  const std::set<int> in_child = numbers_in(sh("ls /proc/$$/fd").out.str());
  for (int fd : held_pipes) EXPECT_FALSE(in_child.contains(fd)) << "descriptor " << fd;
  held.terminate();
  held.wait();
}

#if !NERB_PORTABLE_POSIX
// A descriptor that is not close-on-exec (one the suite was given, or a file a library opened
// without the flag) still reaches no child: the child keeps only 0, 1 and 2. The portable
// form marks only what the suite inherited at its start, which the whole-suite tests cover.
TEST(RunnerPosix, AChildKeepsOnlyTheStandardDescriptors) {
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc on this system";
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  const std::set<int> in_child = numbers_in(sh("ls /proc/$$/fd").out.str());
  ::close(stray);
  EXPECT_EQ(in_child, (std::set<int>{0, 1, 2}));
}
#endif

// A descendant that left its child's group and session, and whose parent has ended, is out
// of reach of the group's signal; the scope still finds it (it comes to this process, which
// reaps orphans, carrying the variables its child was given), ends it and collects it.
struct EscapeCase {
  const char* name;
  std::vector<std::string> steps;
};

class EscapedDescendant : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedDescendant, IsEndedAndCollected) {
#if NERB_FOLLOWS_GROUPS_ONLY
  GTEST_SKIP() << "this build follows the children's process groups only";
#endif
  prepare_process();
  ProcessScope scope;
  ProcessSpec spec = test::test_child(GetParam().steps);
  spec.overrides = {{"NERB_TEST_SCOPE_MARK", std::to_string(::getpid()) + "-escape"}};
  Child child = Child::spawn(spec, &scope);
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  std::string text;
  std::array<char, 64> buffer{};
  while (!text.ends_with('\n')) {
    const std::size_t n = out->read_some(buffer);
    ASSERT_GT(n, 0u);
    text.append(buffer.data(), n);
  }
  const pid_t escaped = static_cast<pid_t>(std::stol(text));
  EXPECT_EQ(child.wait().code, 0);

  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  EXPECT_EQ(scope.running_count(), 0u);
  // Ended and collected: the id is gone, not a zombie.
  EXPECT_NE(::kill(escaped, 0), 0) << "process " << escaped << " is still there";
  ::kill(escaped, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    ProcessScopePosix, EscapedDescendant,
    ::testing::Values(EscapeCase{"Sleeping", {"spawn", "4", "setsid", "pid", "sleep", "600000"}},
                      // Its memory goes (and with it the variables that tell whose it is) well
                      // before its end is complete.
                      EscapeCase{
                          "HoldingMuchMemory",
                          {"spawn", "6", "setsid", "hold", "512", "pid", "sleep", "600000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The collector of orphans takes only what came to the process from the checks' processes:
// a child the process started itself outside any handle (as a test may) is left to whoever
// waits for it, which then learns how it ended.
TEST(RunnerPosix, TheCollectorOfOrphansLeavesTheProcessesOwnChildren) {
  prepare_process();
  const std::string program = test::test_child_path().string();
  std::vector<std::string> args{program, "exit", "7"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), no_environment), 0);
  // Several rounds of the collector pass while it has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid) << "the child was taken by someone else";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

// A process the scope cannot tell as its own (it left the session, lost its parent and
// carries no variable of the scope) holds the run's pipes: ending the scope still stops the
// reading, long before that process lets go of them.
TEST(ProcessScopePosix, EndAllStopsTheReadingWhateverHoldsThePipes) {
  ProcessScope scope;
  std::optional<std::string> error;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration took{};
  std::thread check([&] {
    const ProcessOutput output = run_to_completion(
        test::test_child({"spawn", "3", "setsid", "sleep", "5000"}), std::nullopt, &scope);
    if (output.stopped()) error = output.stop_reason;
    took = std::chrono::steady_clock::now() - started;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  scope.end_all();
  check.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(
      error->starts_with("the check was stopped while its child's output was still being read"))
      << *error;
  // The holder lets go after 5 s; a run that waited for it took that long.
  EXPECT_LT(took, std::chrono::seconds(4));
}

// The same for a pipe its owner reads itself (a receiver's lines): once the scope is ended,
// a read stops waiting for a holder that never lets go.
TEST(ProcessScopePosix, EndAllStopsAReadOfATakenPipe) {
  ProcessScope scope;
  Child child = Child::spawn(test::test_child({"spawn", "3", "setsid", "sleep", "5000"}), &scope);
  std::optional<ReadPipe> out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  std::optional<std::string> error;
  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration took{};
  std::thread reader([&] {
    std::array<char, 64> buffer{};
    try {
      while (out->read_some(buffer) > 0) {
      }
    } catch (const OsError& e) {
      error = e.what();
    }
    took = std::chrono::steady_clock::now() - started;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  scope.end_all();
  reader.join();
  ASSERT_TRUE(error.has_value()) << "the read came to the end of the stream instead";
  EXPECT_TRUE(error->starts_with("the check was stopped")) << *error;
  EXPECT_LT(took, std::chrono::seconds(4));
}

// Once nothing else holds them, a scope's ended children are collected: none stays a zombie
// in a process slot. What still runs in a child's group keeps the scope from seeming empty
// until the scope is ended.
TEST(ProcessScopePosix, CollectsEndedChildrenAndSeesWhatStillRunsInTheirGroups) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"a child that ended", "echo $$", true},
      {"a child whose own child runs on in its group",
       "sleep 600 </dev/null >/dev/null 2>&1 & echo $$", false},
  };
  for (const auto& [label, script, empty_at_once] : cases) {
    SCOPED_TRACE(label);
    ProcessScope scope;
    const ProcessOutput output =
        run_to_completion(ProcessSpec{"/bin/sh", {"-c", script}, {}, {}}, std::nullopt, &scope);
    const auto child = static_cast<pid_t>(std::stol(output.out.str()));
    EXPECT_EQ(scope.collect_ended(), empty_at_once);
    siginfo_t info{};
    EXPECT_NE(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT), 0)
        << "the child is still there to be waited for";
    scope.end_all();
    bool empty = scope.collect_ended();
    // Where the suite is no reaper of orphans, the system's first process collects what it killed.
    for (int i = 0; i < 1000 && !empty; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      empty = scope.collect_ended();
    }
    EXPECT_TRUE(empty) << "something of the scope still runs once it is ended";
  }
}

}  // namespace
}  // namespace nerb::platform
