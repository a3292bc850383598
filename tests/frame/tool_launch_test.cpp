// A launch as the checks build it, and how its runs fail.
#include "frame/tool_launch.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/failure.h"
#include "tests/support/test_child_launch.h"

namespace nerb::frame {
namespace {

TEST(ToolLaunch, PointsHomeProfileAndDataRootIntoTheSandbox) {
  const std::filesystem::path home = "/tmp/sandbox-x";
  ToolLaunch launch("/opt/nerb", home, nullptr);
  launch.arg("setup").arg("testid").remove_var("NERB_SESSION_ID");
  const auto& spec = launch.spec();
  EXPECT_EQ(spec.program, std::filesystem::path("/opt/nerb"));
  EXPECT_EQ(spec.args, (std::vector<std::string>{"setup", "testid"}));
  // The size is asserted first because indexing past the end of a vector is undefined.
  ASSERT_EQ(spec.overrides.size(), 3u);
  EXPECT_EQ(spec.overrides[0], (platform::EnvVar{"HOME", "/tmp/sandbox-x"}));
  EXPECT_EQ(spec.overrides[1], (platform::EnvVar{"USERPROFILE", "/tmp/sandbox-x"}));
  EXPECT_EQ(spec.overrides[2].name, "QOR_HOME");
  // Compared as paths, since the separator before .qor may differ between platforms.
  EXPECT_EQ(std::filesystem::path(spec.overrides[2].value), home / ".qor");
  EXPECT_EQ(spec.removals, (std::vector<std::string>{"NERB_SESSION_ID"}));
  EXPECT_FALSE(launch.input().has_value());
  // Empty input is still input: the optional now holds an empty string, where before it held
  // nothing.
  launch.stdin_bytes("");
  ASSERT_TRUE(launch.input().has_value());
  EXPECT_EQ(*launch.input(), "");
}

// Another data root takes the sandbox one's place, so the tool sees one QOR_HOME; a session
// set or left out concerns the variable the tool reads it from.
TEST(ToolLaunch, ADataRootReplacesTheSandboxOneAndTheSessionIsTheToolsVariable) {
  ToolLaunch launch("/opt/nerb", "/tmp/sandbox-x", nullptr);
  // The data root is replaced in place at index 2, so only the session variable makes the list
  // longer, from three entries to four.
  launch.data_root("/tmp/elsewhere").set_var(kSessionVar, "s1");
  const auto& overrides = launch.spec().overrides;
  ASSERT_EQ(overrides.size(), 4u);
  EXPECT_EQ(overrides[2].name, "QOR_HOME");
  EXPECT_EQ(std::filesystem::path(overrides[2].value), std::filesystem::path("/tmp/elsewhere"));
  EXPECT_EQ(overrides[3], (platform::EnvVar{"NERB_SESSION_ID", "s1"}));

  const SandboxHome home = SandboxHome::create("/opt/nerb", nullptr);
  // The launch takes its program from the home, which was given the tool's path when it was made.
  const ToolLaunch sessionless = sessionless_tool_launch(home);
  EXPECT_EQ(sessionless.spec().program, std::filesystem::path("/opt/nerb"));
  EXPECT_EQ(sessionless.spec().removals, (std::vector<std::string>{"NERB_SESSION_ID"}));
}

TEST(ToolLaunch, AMissingToolFailsInTheLaunchFailureForm) {
  // The folder exists and only the file is missing, so the system reports a missing file.
  const auto missing = test::test_child_path().parent_path() / "no-such-nerb";
  try {
    run_or_fail(ToolLaunch(missing, std::filesystem::temp_directory_path(), nullptr),
                "failed to run nerb list");
    FAIL() << "no failure";
  } catch (const CheckFailure& failure) {
    const std::string& message = failure.message();
    // A match at position 0 means that the message begins with the caller's text, followed by the
    // launch error.
    EXPECT_EQ(message.rfind("failed to run nerb list: could not start ", 0), 0u) << message;
    // Error 2 stands for a missing file on both POSIX and Windows, so one check serves both.
    EXPECT_NE(message.find("(os error 2)"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace nerb::frame
