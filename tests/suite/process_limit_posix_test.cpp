// The whole suite run by a user who may have few processes, as in a container with a pids
// limit: each check's processes are ended and collected when the check ends, and orphans as
// they end, so the checks after them still find slots to start the tool in.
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
// Fifteen checks at a time against a tool whose every command leaves twenty orphans that end
// at once: they fit while each orphan is collected as it ends (about 200 zombies were seen at
// once, and up to 8 of 22 checks failed, when they were collected every 50 ms).
constexpr const char* kStormLimit = "300";

// The reference tool at `reference`, each command first leaving twenty orphans that end at
// once (each started in the background of a subshell that exits).
std::string orphan_storm_tool(const fs::path& reference) {
  return "#!/bin/sh\ni=0\nwhile [ $i -lt 20 ]; do (/bin/true &); i=$((i+1)); done\nexec '" +
         reference.string() + "' \"$@\"\n";
}

struct LimitCase {
  const char* label;
  std::vector<std::string> args;
  const char* limit = kProcessLimit;
  const char* threads = "2";
  bool orphan_storm = false;
};

// The suite and the reference tool copied into `dir` for a user id nothing else runs as (the
// limit counts every process of the user), whatever the checkout's permissions; `dir` and the
// copies belong to that user.
struct UserCopy {
  uid_t user;
  fs::path suite;
  fs::path tool;
};

UserCopy copy_for_a_fresh_user(const fs::path& dir, uid_t base) {
  UserCopy copy{static_cast<uid_t>(base + ::getpid() % 100'000), dir / "nerb-acceptance",
                dir / "nerb"};
  fs::copy_file(suite_path(), copy.suite);
  fs::copy_file(reference_tool_path(), copy.tool);
  for (const fs::path& path : {dir, copy.suite, copy.tool}) {
    EXPECT_EQ(::chown(path.c_str(), copy.user, static_cast<gid_t>(copy.user)), 0) << path;
  }
  return copy;
}

TEST(ProcessLimit, EveryCheckPassesForAUserWithFewProcesses) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on another user needs root";
  const platform::TempDir dir = platform::TempDir::create("process-limit");
  const auto [user, suite, tool] = copy_for_a_fresh_user(dir.path(), 1'900'000'000);
  const fs::path storm = dir.path() / "storm" / "nerb";
  fs::create_directory(storm.parent_path());
  write_tool(storm.parent_path(), orphan_storm_tool(tool));
  for (const fs::path& path : {storm.parent_path(), storm}) {
    ASSERT_EQ(::chown(path.c_str(), user, static_cast<gid_t>(user)), 0) << path;
  }
  const LimitCase cases[] = {
      {"agreed checks", {}},
      {"strict profile", {"--strict"}},
      {"orphan storm at 15 threads", {}, kStormLimit, "15", true},
      {"orphan storm at 15 threads, strict profile", {"--strict"}, kStormLimit, "15", true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    SuiteLaunch launch;
    launch.program = NERB_RUN_LIMITED_AS_PATH;
    launch.args = {std::to_string(user),
                   c.limit,
                   suite.string(),
                   "--tool",
                   (c.orphan_storm ? storm : tool).string(),
                   "--format",
                   "terse",
                   "--test-threads",
                   c.threads};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.overrides = {{"TMPDIR", dir.path().string()}};
    const SuiteOutcome outcome = run_suite(launch, 300s);
    ASSERT_TRUE(outcome.finished) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("test result: ok."), std::string::npos) << outcome.out;
  }
}

// A user who may have too few processes for the suite's own threads (the interrupt watcher's
// among them): the suite says which limit it met, with a status of its own, and leaves no
// home behind; it never aborts.
TEST(ProcessLimit, TooFewForTheSuitesOwnThreadsIsSaidNotAborted) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on another user needs root";
  const platform::TempDir dir = platform::TempDir::create("process-limit");
  const auto [user, suite, tool] = copy_for_a_fresh_user(dir.path(), 1'900'000'000);
  for (const char* limit : {"1", "2"}) {
    SCOPED_TRACE(limit);
    SuiteLaunch launch;
    launch.program = NERB_RUN_LIMITED_AS_PATH;
    launch.args = {std::to_string(user), limit, suite.string(), "--tool", tool.string()};
    launch.overrides = {{"TMPDIR", dir.path().string()}};
    const SuiteOutcome outcome = run_suite(launch, 60s);
    ASSERT_TRUE(outcome.finished) << outcome.err;
    EXPECT_EQ(outcome.status, 3) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("error: the suite could not start a thread of its own"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("ulimit -u"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("terminate called"), std::string::npos) << outcome.err;
    std::vector<std::string> left = entries_of(dir.path());
    std::erase_if(
        left, [](const std::string& name) { return name == "nerb-acceptance" || name == "nerb"; });
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in the temporary folder";
  }
}

// The limits that CI containers and shared hosts set, met at 15 checks at a time: a check
// that cannot get a thread, a process, a descriptor or memory waits for the others and is
// tried again; one that cannot with nothing else running ends the run with status 3, a
// message that names the limit, and no home left behind.
TEST(ProcessLimit, TheStrictProfilePassesAtFifteenThreadsUnderCommonLimits) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking on another user needs root";
  const platform::TempDir dir = platform::TempDir::create("resource-limit");
  const auto [user, suite, tool] = copy_for_a_fresh_user(dir.path(), 1'900'100'000);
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
