/*
 * Runs checks against fake, absent or reference tools and turns each verdict into GoogleTest
 * expectations. The expectations are non-fatal, so a wrong verdict still lets the message be
 * compared and the remaining checks run.
 */
#include "tests/suite/fault_case.h"

#include <gtest/gtest.h>

#include "platform/temp_dir.h"
#include "tests/suite/expected_message.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {

void expect_verdict(const FaultCase& fault_case) {
  const CheckVerdict verdict =
      run_check_against(fault_case.check, fault_case.script, fault_case.environment);
  if (fault_case.passes) {
    EXPECT_TRUE(verdict.passed) << "failed with: " << verdict.message << "\nsuite output:\n"
                                << verdict.raw_output;
    // A passing case ends here, so its message field is not compared.
    return;
  }
  EXPECT_FALSE(verdict.passed) << "passed; suite output:\n" << verdict.raw_output;
  EXPECT_TRUE(message_matches(verdict.message, fault_case.message))
      << "message:  " << testing::PrintToString(verdict.message)
      << "\nexpected: " << testing::PrintToString(fault_case.message);
}

void expect_launch_failures(const std::vector<CheckLaunch>& checks) {
  const platform::TempDir dir = platform::TempDir::create("nerb-no-tool-");
  for (const CheckLaunch& launch : checks) {
    SCOPED_TRACE(launch.check);
    // The directory is new and nothing is written to it here, so no file named "nerb" exists to
    // start.
    const CheckVerdict verdict = run_check_with_tool(launch.check, dir.path() / "nerb");
    EXPECT_FALSE(verdict.passed) << verdict.raw_output;
    // The text after the colon may vary: "setup failed" becomes "setup failed: " followed by
    // anything.
    const std::string expected = launch.message + ": " + std::string(kAnyText);
    EXPECT_TRUE(message_matches(verdict.message, expected))
        << "message:  " << testing::PrintToString(verdict.message)
        << "\nexpected: " << testing::PrintToString(expected);
  }
}

void expect_reference_passes(const std::vector<CheckLaunch>& checks) {
  for (const CheckLaunch& launch : checks) {
    SCOPED_TRACE(launch.check);
    const CheckVerdict verdict = run_check_with_tool(launch.check, reference_tool_path());
    EXPECT_TRUE(verdict.passed) << verdict.message;
  }
}

}  // namespace nerb::test
