// What the runner does that only Windows has: 32-bit exit codes, UTF-16 command lines and
// environments, and explicit handle inheritance.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <thread>

#include "platform/command_line_win32.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "platform/utf16_win32.h"
#include "tests/support/test_child_launch.h"

namespace nerb::platform {
namespace {

using test::test_child;
using test::test_child_path;

ProcessOutput run(std::vector<std::string> steps) {
  return run_to_completion(test_child(std::move(steps)), std::nullopt, nullptr);
}

TEST(RunnerWin32, ExitCodesAreSigned32BitValues) {
  struct Case {
    std::string code;
    std::int32_t expected;
  };
  for (const Case& c : {Case{"0", 0}, Case{"1", 1}, Case{"255", 255},
                        Case{"259", 259},  // the value that also means "still running"
                        Case{"3221225477", -1073741819}, Case{"-2", -2}}) {
    SCOPED_TRACE(c.code);
    const auto status = run({"exit", c.code}).status;
    EXPECT_EQ(status.code, c.expected);
    EXPECT_EQ(status.signal, 0);
    EXPECT_EQ(status.success(), c.expected == 0);
    EXPECT_EQ(status.describe(), "exit code: " + std::to_string(c.expected));
  }
}

// Windows passes a child UTF-16 text: bytes that are not UTF-8 are refused, not altered.
TEST(RunnerWin32, TextThatIsNotUtf8IsRefusedNamingWhere) {
  struct Case {
    ProcessSpec spec;
    std::string named;
  };
  const std::string bad = "a\xff";
  ProcessSpec in_argument = test_child({"out", bad});
  ProcessSpec in_value = test_child({"exit", "0"});
  in_value.overrides = {{"NERB_TEXT", bad}};
  ProcessSpec in_name = test_child({"exit", "0"});
  in_name.overrides = {{bad, "x"}};
  for (const Case& c : {Case{in_argument, "argument 2"}, Case{in_value, "the value of NERB_TEXT"},
                        Case{in_name, "the name of a variable"}}) {
    SCOPED_TRACE(c.named);
    try {
      run_to_completion(c.spec, std::nullopt, nullptr);
      ADD_FAILURE() << "started anyway";
    } catch (const OsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named + " is not valid UTF-8"), std::string::npos)
          << error.what();
    }
  }
}

// A program path with spaces and characters outside ASCII is started as it is.
TEST(RunnerWin32, StartsAProgramWhosePathNeedsQuotingAndUnicode) {
  const TempDir dir = TempDir::create("nerb-runner-");
  const auto folder = dir.path() / L"with space \u00fc\u20ac";
  std::filesystem::create_directory(folder);
  const auto program = folder / L"child \u00e9.exe";
  std::filesystem::copy_file(test_child_path(), program);
  const auto output =
      run_to_completion(ProcessSpec{program, {"out", "started"}, {}, {}}, std::nullopt, nullptr);
  EXPECT_EQ(output.out, "started");
  EXPECT_EQ(output.status.code, 0);
}

TEST(RunnerWin32, TheChildGetsTheBuiltEnvironment) {
  const auto own = current_environment();
  const auto kept = std::find_if(own.begin(), own.end(), [](const EnvVar& var) {
    const std::wstring name = win32::to_wide(var.name);
    const auto is = [&name](const wchar_t* other) {
      return ::CompareStringOrdinal(name.c_str(), -1, other, -1, TRUE) == CSTR_EQUAL;
    };
    return !name.empty() && name[0] != L'=' && !is(L"PATH") && !is(L"HOME") && !is(L"NERB_TEXT") &&
           var.value.find('\n') == std::string::npos;
  });
  ASSERT_NE(kept, own.end()) << "the test needs a variable to pass on";
  ProcessSpec spec =
      test_child({"env", "PATH", "env", "HOME", "env", "NERB_TEXT", "env", kept->name});
  // Names compare without regard to case: "path" removes PATH, "home" replaces HOME.
  spec.overrides = {{"home", "C:\\sandbox"},
                    {"NERB_TEXT", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"}};
  spec.removals = {"path"};
  const auto output = run_to_completion(spec, std::nullopt, nullptr);
  EXPECT_EQ(output.out,
            "<unset>\nC:\\sandbox\n\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80\n" + kept->value + "\n");
}

// Only the handles named for a child reach it: an inheritable pipe of the suite's does not.
TEST(RunnerWin32, ChildrenInheritOnlyTheirOwnStandardStreams) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
  Child held = Child::spawn(test_child({"sleep", "60000"}), nullptr);
  ::CloseHandle(write);
  DWORD available = 0;
  // With the suite's write end closed the pipe is broken unless the child holds a copy.
  const BOOL open = ::PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr);
  const DWORD error = ::GetLastError();
  ::CloseHandle(read);
  held.terminate();
  held.wait();
  EXPECT_FALSE(open) << "the child inherited a pipe that was not its own";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
}  // namespace nerb::platform
