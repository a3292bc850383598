// The command runner and process scopes on real Windows children.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <thread>

#include "frame/failure.h"
#include "frame/platform/command_line_win32.h"
#include "frame/platform/process.h"
#include "frame/tool_launch.h"
#include "tests/frame/win_child_launch_win32.h"

namespace nerb::platform {
namespace {

using test::win_child;
using test::win_child_path;

// The steps become the arguments of the helper child, which carries them out in order.
ProcessOutput run(std::vector<std::string> steps, std::optional<std::string> input = std::nullopt) {
  return run_to_completion(win_child(std::move(steps)), input);
}

TEST(Runner, FeedsStandardInputExactly) {
  // The last bytes are ones that text mode on Windows would change or stop at: a carriage return
  // with a line feed, and 0x1A, which it takes as the end of the file. The length of 5 keeps the
  // leading zero byte from ending the string.
  for (const std::string& input : {std::string("hello world\n"), std::string("no line feed"),
                                   std::string("\0\xFF\r\n\x1A", 5), std::string()}) {
    SCOPED_TRACE(input);
    const auto output = run({"echo"}, input);
    EXPECT_EQ(output.out, input);
    EXPECT_EQ(output.status.code, 0);
  }
}

TEST(Runner, WithoutInputTheChildSeesAnEmptyClosedStream) {
  // count returns only at the end of the stream, and echo then finds nothing left to copy. The
  // output is "0" alone because count adds no line feed.
  const auto output = run({"count", "echo"});
  EXPECT_EQ(output.out, "0");
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, DrainsLargeOutputOnBothStreamsWhileFeedingInput) {
  // swallow reads on a thread of its own, so the child takes input while flood is writing. The
  // suite has to feed one pipe and drain two at once. 32 turns of 1 MiB give 32 << 20 bytes on
  // each stream.
  const auto output = run({"swallow", "flood", "32"}, std::string(8u << 20, 'x'));
  EXPECT_EQ(output.out.size(), 32u << 20);
  EXPECT_EQ(output.err.size(), 32u << 20);
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, AChildThatNeverReadsItsInputDoesNotHurtTheSuite) {
  // The child never reads, and 8 MiB does not fit in the pipe, so its exit breaks off the suite's
  // write. The run must still return the output and the code.
  const auto output = run({"out", "early", "exit", "3"}, std::string(8u << 20, 'x'));
  EXPECT_EQ(output.out, "early");
  EXPECT_EQ(output.status.code, 3);
}

TEST(Runner, ExitCodesAreSigned32BitValues) {
  struct Case {
    std::string code;
    std::int32_t expected;
  };
  // Codes above 2147483647 wrap to negative: 3221225477 - 4294967296 = -1073741819. In the same
  // way -2 leaves the child as 4294967294 and is read back as -2.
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

TEST(Runner, AMissingExecutableIsALaunchFailure) {
  // The folder exists and only the file is missing, which gives error 2; a missing folder would
  // give error 3.
  const auto missing = win_child_path().parent_path() / "no-such-nerb.exe";
  EXPECT_THROW(run_to_completion(ProcessSpec{missing, {}, {}, {}}, std::nullopt), OsError);
  frame::ToolLaunch launch(missing, std::filesystem::temp_directory_path());
  try {
    frame::run_or_fail(launch, "failed to run nerb list");
    FAIL() << "no failure";
  } catch (const frame::CheckFailure& failure) {
    const std::string what = failure.what();
    EXPECT_EQ(what.rfind("failed to run nerb list: ", 0), 0u) << what;
    // The number stays the same whatever language Windows writes the message text in.
    EXPECT_NE(what.find("(os error 2)"), std::string::npos) << what;
  }
}

// Windows passes a child UTF-16 text: bytes that are not UTF-8 are refused, not altered.
TEST(Runner, TextThatIsNotUtf8IsRefusedNamingWhere) {
  struct Case {
    ProcessSpec spec;
    std::string named;
  };
  // The byte 0xFF occurs nowhere in valid UTF-8.
  const std::string bad = "a\xff";
  // Arguments are counted from 1 after the program, so the bad text behind "out" is argument 2.
  ProcessSpec in_argument = win_child({"out", bad});
  ProcessSpec in_value = win_child({"exit", "0"});
  in_value.overrides = {{"NERB_TEXT", bad}};
  // Here the name itself is the bad text, so the message cannot quote it and speaks of a variable
  // only.
  ProcessSpec in_name = win_child({"exit", "0"});
  in_name.overrides = {{bad, "x"}};
  for (const Case& c : {Case{in_argument, "argument 2"}, Case{in_value, "the value of NERB_TEXT"},
                        Case{in_name, "the name of a variable"}}) {
    SCOPED_TRACE(c.named);
    try {
      run_to_completion(c.spec, std::nullopt);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "started anyway";
    } catch (const OsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named + " is not valid UTF-8"), std::string::npos)
          << error.what();
    }
  }
}

// A program path with spaces and characters outside ASCII is started as it is.
TEST(Runner, StartsAProgramWhosePathNeedsQuotingAndUnicode) {
  const TempDir dir = TempDir::create("nerb-runner-");
  const auto folder = dir.path() / L"with space \u00fc\u20ac";
  std::filesystem::create_directory(folder);
  // The file is a full copy of the helper, so it understands the same steps under its new name.
  const auto program = folder / L"child \u00e9.exe";
  std::filesystem::copy_file(win_child_path(), program);
  const auto output =
      run_to_completion(ProcessSpec{program, {"out", "started"}, {}, {}}, std::nullopt);
  EXPECT_EQ(output.out, "started");
  EXPECT_EQ(output.status.code, 0);
}

TEST(Runner, TheChildGetsTheBuiltEnvironment) {
  const auto own = current_environment();
  // Picks a variable from the suite's own environment that the launch below leaves alone, to show
  // that unchanged ones are passed on. Names that begin with '=' are the hidden ones Windows keeps
  // for itself, such as the current folder of each drive.
  const auto kept = std::find_if(own.begin(), own.end(), [](const EnvVar& var) {
    const std::wstring name = win32::to_wide(var.name);
    // Windows ignores case in variable names, so a plain comparison would miss "Path".
    const auto is = [&name](const wchar_t* other) {
      return ::CompareStringOrdinal(name.c_str(), -1, other, -1, TRUE) == CSTR_EQUAL;
    };
    return !name.empty() && name[0] != L'=' && !is(L"PATH") && !is(L"HOME") && !is(L"NERB_TEXT") &&
           var.value.find('\n') == std::string::npos;
  });
  ASSERT_NE(kept, own.end()) << "the test needs a variable to pass on";
  // Each env step prints one value and a line feed, so the output lists the four values in the
  // order of the steps.
  ProcessSpec spec =
      win_child({"env", "PATH", "env", "HOME", "env", "NERB_TEXT", "env", kept->name});
  // Names compare without regard to case: "path" removes PATH, "home" replaces HOME.
  spec.overrides = {{"home", "C:\\sandbox"},
                    {"NERB_TEXT", "\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80"}};
  spec.removals = {"path"};
  const auto output = run_to_completion(spec, std::nullopt);
  // The characters in NERB_TEXT take two, three and four bytes in UTF-8, and the last one needs a
  // surrogate pair in UTF-16, so each length is converted there and back.
  EXPECT_EQ(output.out,
            "<unset>\nC:\\sandbox\n\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80\n" + kept->value + "\n");
}

// Only the handles named for a child reach it: an inheritable pipe of the suite's does not.
TEST(Runner, ChildrenInheritOnlyTheirOwnStandardStreams) {
  // TRUE makes both ends inheritable, so a launch that passed on all inheritable handles would
  // hand them to the child.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
  // The child starts while the write end is open and sleeps, so any copy it held would still be
  // open at the peek.
  Child held = Child::spawn(win_child({"sleep", "60000"}));
  ::CloseHandle(write);
  // A peek returns at once, where a read would wait as long as some process held the write end.
  DWORD available = 0;
  // With the suite's write end closed the pipe is broken unless the child holds a copy.
  const BOOL open = ::PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr);
  // The error is read before CloseHandle, which could overwrite it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(read);
  held.terminate();
  held.wait();
  EXPECT_FALSE(open) << "the child inherited a pipe that was not its own";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// spawn takes the next two words, so the copy runs the first "sleep 600000" and the child itself
// the second. Both would outlast the test if the scope did not end them.
TEST(ProcessScope, EndAllStopsARunningChildWithWhatItStartedAndRefusesNewOnes) {
  ProcessScope scope;
  std::optional<ProcessOutput> result;
  std::thread check([&] {
    ProcessScope::Binding binding(scope);
    // The grandchild keeps the pipes open: only ending the whole job lets the run return.
    result = run({"spawn", "2", "sleep", "600000", "sleep", "600000"});
  });
  while (scope.running_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above makes sure that a child is there to stop; before that, the launch would be
  // refused and its exception would leave the thread.
  scope.end_all();
  check.join();
  ASSERT_TRUE(result.has_value());
  // A child ended through its scope reports code 1 here, not a signal.
  EXPECT_EQ(result->status.code, 1);
  EXPECT_EQ(scope.running_count(), 0u);
  ProcessScope::Binding binding(scope);
  EXPECT_THROW(run({"exit", "0"}), OsError);
}

// A grandchild outlives the child that started it; ending the scope still reaches it.
TEST(ProcessScope, EndAllStopsWhatAChildStartedAfterTheChildHasEnded) {
  ProcessScope scope;
  ProcessScope::Binding binding(scope);
  Child child = Child::spawn(win_child({"spawn", "2", "sleep", "600000", "out", "started"}));
  // The stream is taken out of the child so that it can be read after the wait. The few bytes of
  // "started" fit in the pipe, so the child can end before anyone reads them.
  auto out = child.take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(child.wait().code, 0);
  // Only the child counted as running; the grandchild is still asleep although the count is 0.
  EXPECT_EQ(scope.running_count(), 0u);
  scope.end_all();
  // The grandchild holds the pipe too: the end of the stream means it is gone.
  std::string text;
  // A read of 0 bytes is the end of the stream and ends the loop. If the grandchild had survived,
  // the read would block until its sleep of 600 seconds was over.
  std::array<char, 64> buffer{};
  while (const std::size_t n = out->read_some(buffer)) text.append(buffer.data(), n);
  EXPECT_EQ(text, "started");
}

TEST(ProcessScope, ReleasingAChildHandleLeavesTheChildRunningInItsScope) {
  ProcessScope scope;
  {
    ProcessScope::Binding binding(scope);
    Child child = Child::spawn(win_child({"sleep", "600000"}));
  }
  // Both the child handle and the binding are gone by now, yet the scope still counts the child.
  EXPECT_EQ(scope.running_count(), 1u);
  scope.end_all();
  // No handle is left to wait on, so the count is polled, for about 2 seconds at most (200 times
  // 10 ms).
  for (int i = 0; i < 200 && scope.running_count() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(scope.running_count(), 0u);
}

}  // namespace
}  // namespace nerb::platform
