// Direct launches on Windows: the suite's own standard input reaches the child.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>

#include "platform/process.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

using test::test_child;

// Sets the process's standard input for one test and puts the old one back.
class StandardInputSwap {
 public:
  // The current handle is saved in the initializer, before the body replaces it. Neither the
  // constructor nor the destructor closes a handle, so the caller still owns the replacement.
  explicit StandardInputSwap(HANDLE replacement) : saved_(::GetStdHandle(STD_INPUT_HANDLE)) {
    ::SetStdHandle(STD_INPUT_HANDLE, replacement);
  }
  ~StandardInputSwap() { ::SetStdHandle(STD_INPUT_HANDLE, saved_); }
  // A copy would put the saved handle back a second time, perhaps over a later change.
  StandardInputSwap(const StandardInputSwap&) = delete;
  StandardInputSwap& operator=(const StandardInputSwap&) = delete;

 private:
  HANDLE saved_;
};

TEST(ChildWin32, ADirectLaunchReadsTheSuitesOwnStandardInput) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Null attributes make both ends non-inheritable, so the write end can't slip into the child,
  // which would then hold its own input open.
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  // Declared outside the block so that the child outlives the swap, which is needed only during
  // the launch.
  std::optional<Child> child;
  {
    const StandardInputSwap swap(read);
    child = Child::spawn(test_child({"echo"}), nullptr);
  }
  ::CloseHandle(read);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(write, "abc", 3, &written, nullptr));
  ::CloseHandle(write);
  // The write end has to be closed by now: a child reading to the end of its input would otherwise
  // never finish.
  const auto output = child->wait_with_output();
  EXPECT_EQ(output.out, "abc");
  EXPECT_EQ(output.status.code, 0);
}

TEST(ChildWin32, ADirectLaunchWithoutAStandardInputReadsAnEmptyOne) {
  std::optional<Child> child;
  {
    // Null is what GetStdHandle returns for a process that has no standard input.
    const StandardInputSwap swap(nullptr);
    child = Child::spawn(test_child({"count"}), nullptr);
  }
  const auto output = child->wait_with_output();
  EXPECT_EQ(output.out, "0");
  EXPECT_EQ(output.status.code, 0);
}

}  // namespace
}  // namespace nerb::platform
