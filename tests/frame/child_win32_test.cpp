// Direct launches on Windows: children that their owner watches itself.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>

#include "frame/platform/process.h"
#include "tests/frame/win_child_launch_win32.h"

namespace nerb::platform {
namespace {

using test::win_child;

// Reads until read_some returns 0, the end of the stream. That comes only when every holder of the
// write end has closed it, so the call blocks while a child or grandchild still has it open.
std::string read_all(ReadPipe& pipe) {
  std::string text;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = pipe.read_some(buffer)) text.append(buffer.data(), n);
  return text;
}

TEST(Child, WaitWithOutputCollectsBothStreams) {
  Child child = Child::spawn(win_child({"out", "out", "err", "err", "exit", "7"}));
  const auto output = child.wait_with_output();
  EXPECT_EQ(output.out, "out");
  EXPECT_EQ(output.err, "err");
  EXPECT_EQ(output.status.code, 7);
}

TEST(Child, TryWaitNeverBlocksAndTerminateEndsWithCodeOne) {
  Child sleeper = Child::spawn(win_child({"sleep", "600000"}));
  EXPECT_FALSE(sleeper.try_wait().has_value());
  sleeper.terminate();
  const ExitStatus status = sleeper.wait();
  // On Windows a terminated process does have an exit code, here 1, so it reads like an ordinary
  // exit with that code.
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(status.describe(), "exit code: 1");
}

TEST(Child, TerminateEndsWhatTheChildStartedToo) {
  Child child = Child::spawn(
      win_child({"spawn", "2", "sleep", "600000", "out", "started", "sleep", "600000"}));
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  std::array<char, 16> buffer{};
  // Waits for "started", which the child writes after launching the grandchild, so terminate()
  // meets both. The seven bytes fit the buffer of 16, and the check after terminate() expects
  // nothing more to be left in the pipe.
  ASSERT_GT(out->read_some(buffer), 0u);
  child.terminate();
  // The grandchild held the pipe too; the end of the stream means it is gone as well.
  EXPECT_EQ(read_all(*out), "");
  EXPECT_EQ(child.wait().code, 1);
}

// Terminating one child leaves the other children of its scope alone.
TEST(Child, TerminateSparesTheOtherChildrenOfItsScope) {
  // Must come before the binding, which refers to it: locals are destroyed in reverse order, so
  // the binding goes first.
  ProcessScope scope;
  ProcessScope::Binding binding(scope);
  Child first = Child::spawn(win_child({"sleep", "600000"}));
  Child second = Child::spawn(win_child({"sleep", "600000"}));
  first.terminate();
  EXPECT_EQ(first.wait().code, 1);
  EXPECT_FALSE(second.try_wait().has_value());
  // The first child has been waited for and no longer counts; only the second is left for
  // end_all() to end.
  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  EXPECT_EQ(second.wait().code, 1);
}

TEST(Child, TakenPipesAreHandedOutOnce) {
  Child child = Child::spawn(win_child({"out", "x"}));
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(child.take_stdout().has_value());
  EXPECT_TRUE(child.take_stderr().has_value());
  // The pipe stays readable after it has been taken from the child, and reading it to the end
  // gives the output whole.
  EXPECT_EQ(read_all(*out), "x");
  EXPECT_EQ(child.wait().code, 0);
  EXPECT_THROW(child.try_wait(), OsError);
}

// Sets the process's standard input for one test and puts the old one back.
class StandardInputSwap {
 public:
  // The old handle is saved in the initialiser, before the body replaces it. The setting belongs
  // to the whole process, not to a thread, so other launches made meanwhile would see the
  // replacement too.
  explicit StandardInputSwap(HANDLE replacement) : saved_(::GetStdHandle(STD_INPUT_HANDLE)) {
    ::SetStdHandle(STD_INPUT_HANDLE, replacement);
  }
  ~StandardInputSwap() { ::SetStdHandle(STD_INPUT_HANDLE, saved_); }
  // A copy would put the old handle back a second time, perhaps over a newer one.
  StandardInputSwap(const StandardInputSwap&) = delete;
  StandardInputSwap& operator=(const StandardInputSwap&) = delete;

 private:
  HANDLE saved_;
};

TEST(Child, ADirectLaunchReadsTheSuitesOwnStandardInput) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Null security attributes make both handles non-inheritable, so the child gets no stray copy of
  // the write end that would keep its own input open.
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  // Optional, so that the child can be launched inside the block and outlive the swap.
  std::optional<Child> child;
  {
    const StandardInputSwap swap(read);
    child = Child::spawn(win_child({"echo"}));
  }
  ::CloseHandle(read);
  DWORD written = 0;
  // The suite's own read end is closed by now, so this write succeeds only if the child holds one.
  // The write end is then closed before the wait, since the child would otherwise see no end of
  // its input.
  ASSERT_TRUE(::WriteFile(write, "abc", 3, &written, nullptr));
  ::CloseHandle(write);
  const auto output = child->wait_with_output();
  EXPECT_EQ(output.out, "abc");
  EXPECT_EQ(output.status.code, 0);
}

TEST(Child, ADirectLaunchWithoutAStandardInputReadsAnEmptyOne) {
  std::optional<Child> child;
  {
    // With no handle at all to pass on, the launch must still give the child an input that ends at
    // once, hence the count of 0.
    const StandardInputSwap swap(nullptr);
    child = Child::spawn(win_child({"count"}));
  }
  const auto output = child->wait_with_output();
  EXPECT_EQ(output.out, "0");
  EXPECT_EQ(output.status.code, 0);
}

}  // namespace
}  // namespace nerb::platform
