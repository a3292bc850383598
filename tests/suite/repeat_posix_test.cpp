// --repeat against a tool that registers its receiver too late every second time: the suite
// run as a process, with the reference tool wrapped in a script that delays `poll --setup`.
#include <gtest/gtest.h>

#include <string>

#include "platform/temp_dir.h"
#include "tests/suite/late_receiver_tool.h"

namespace nerb::test {
namespace {

const std::string kPollCheck = "native_poll_and_deliver";

TEST(Repeat, ATimeLateEverySecondRunFailsTwoOfFour) {
  const platform::TempDir dir = platform::TempDir::create("nerb-flaky-tool-");
  // The runs' sandbox homes are fresh each time, so the count lives beside the script.
  const std::string counter = (dir.path() / "registrations").string();
  const auto tool =
      write_tool(dir.path(), late_receiver_tool("    n=$(( $(cat '" + counter +
                                                "' 2>/dev/null || echo 0) + 1 ))\n"
                                                "    echo \"$n\" > '" +
                                                counter +
                                                "'\n"
                                                "    if [ $((n % 2)) -eq 1 ]; then sleep 1.2; fi"));
  const SuiteOutcome run = run_suite_on_tool(tool, {"--repeat", "4", "--exact", kPollCheck});
  EXPECT_EQ(run.status, 1) << shown(run);
  EXPECT_NE(run.out.find("    " + kPollCheck + ": 2 of 4 failed\n"), std::string::npos)
      << shown(run);
  EXPECT_NE(run.out.find("---- " + kPollCheck + " ----\n2 of 4 runs failed\n-- runs 1, 3:\n"),
            std::string::npos)
      << shown(run);
  EXPECT_NE(run.out.find("not seen within it in 2 runs"), std::string::npos) << shown(run);
}

}  // namespace
}  // namespace nerb::test
