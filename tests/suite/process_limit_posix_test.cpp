// The whole suite run by a user who may have few processes, as in a container with a pids
// limit: each check's processes are ended and collected when the check ends, so the checks
// after it still find slots to start the tool in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Processes and threads the user may have: two checks at a time, each with its tool's
// processes and the suite's threads for it, fit; a run that kept what its finished checks
// started would not (it took about 150 for the strict profile).
constexpr const char* kProcessLimit = "40";

struct LimitCase {
  const char* label;
  std::vector<std::string> args;
};

TEST(ProcessLimit, EveryCheckPassesForAUserWithFewProcesses) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on another user needs root";
  const platform::TempDir dir = platform::TempDir::create("process-limit");
  // An id nothing else runs as, since the limit counts every process of the user.
  const auto user = static_cast<uid_t>(1'900'000'000 + ::getpid() % 100'000);
  // The suite and the tool are copied where that user may run them, whatever the checkout's
  // permissions.
  const fs::path suite = dir.path() / "nerb-acceptance";
  const fs::path tool = dir.path() / "nerb";
  fs::copy_file(suite_path(), suite);
  fs::copy_file(reference_tool_path(), tool);
  for (const fs::path& path : {dir.path(), suite, tool}) {
    ASSERT_EQ(::chown(path.c_str(), user, static_cast<gid_t>(user)), 0) << path;
  }
  const LimitCase cases[] = {
      {"agreed checks", {}},
      {"strict profile", {"--strict"}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    SuiteLaunch launch;
    launch.program = NERB_RUN_LIMITED_AS_PATH;
    launch.args = {std::to_string(user), kProcessLimit, suite.string(),   "--tool", tool.string(),
                   "--format",           "terse",       "--test-threads", "2"};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.overrides = {{"TMPDIR", dir.path().string()}};
    const SuiteOutcome outcome = run_suite(launch, 300s);
    ASSERT_TRUE(outcome.finished) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("test result: ok."), std::string::npos) << outcome.out;
  }
}

}  // namespace
}  // namespace nerb::test
