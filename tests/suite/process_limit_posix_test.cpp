// The whole suite run by a user who may have few processes, as in a container with a pids
// limit: each check's processes are ended and collected when the check ends, so the checks
// after it still find slots to start the tool in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The limits that CI containers and shared hosts set, met at 15 checks at a time: a check
// that cannot get a thread, a process, a descriptor or memory waits for the others and is
// tried again; one that cannot with nothing else running ends the run with status 3, a
// message that names the limit, and no home left behind.
TEST(ProcessLimit, TheStrictProfilePassesAtFifteenThreadsUnderCommonLimits) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on another user needs root";
  const platform::TempDir dir = platform::TempDir::create("resource-limit");
  const auto user = static_cast<uid_t>(1'900'100'000 + ::getpid() % 100'000);
  const fs::path suite = dir.path() / "nerb-acceptance";
  const fs::path tool = dir.path() / "nerb";
  fs::copy_file(suite_path(), suite);
  fs::copy_file(reference_tool_path(), tool);
  for (const fs::path& path : {dir.path(), suite, tool}) {
    ASSERT_EQ(::chown(path.c_str(), user, static_cast<gid_t>(user)), 0) << path;
  }
  const struct {
    const char* limit;
    int status;
    const char* says;
  } cases[] = {
      {"nproc=24", 0, "test result: ok. 39 passed, 0 failed"},
      {"nofile=64", 0, "test result: ok. 39 passed, 0 failed"},
      {"as=629145600", 0, "test result: ok. 39 passed, 0 failed"},  // ulimit -v 614400
      {"nproc=4", 3, "stopped: the suite could not get threads or processes for check native_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    SuiteLaunch launch;
    launch.program = NERB_RUN_LIMITED_AS_PATH;
    launch.args = {
        std::to_string(user), c.limit, suite.string(), "--tool", tool.string(), "--color", "never",
        "--test-threads",     "15",    "--strict"};
    launch.overrides = {{"TMPDIR", dir.path().string()}};
    const SuiteOutcome outcome = run_suite(launch, 120s);
    ASSERT_TRUE(outcome.finished) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("FAILED ("), std::string::npos) << outcome.out;
    std::vector<std::string> left = entries_of(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"nerb", "nerb-acceptance"})) << "homes left behind";
  }
}

}  // namespace
}  // namespace nerb::test
