// Checks that cannot get a thread, a process, a descriptor or memory: the machine's limits
// are waited for and the check tried again; only a check that runs short with nothing else
// running ends the run, with a status and a message of its own that never blame the tool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "harness/harness.h"
#include "platform/os_error.h"
#include "tests/harness/harness_run.h"

namespace nerb::test {
namespace {

// Each check counts its own tries.
std::atomic<int> short_once_tries{0};
std::atomic<int> alloc_once_tries{0};
std::atomic<int> thread_once_tries{0};
std::atomic<int> always_short_tries{0};

void short_once() {
  if (++short_once_tries == 1) {
    throw platform::ResourceShortage(platform::Resource::processes, "could not start nerb");
  }
}
void alloc_once() {
  if (++alloc_once_tries == 1) throw std::bad_alloc();
}
void thread_once() {
  if (++thread_once_tries == 1) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "could not start a reader");
  }
}
void always_short() {
  ++always_short_tries;
  throw platform::ResourceShortage(platform::Resource::descriptors,
                                   "could not create a pipe: Too many open files");
}
// Holds the machine's limits a while, as a check that runs its tool does.
void slow_pass() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(ResourceShortage, AShortCheckWaitsAndIsTriedAgainWhileOthersRun) {
  const harness::CheckEntry table[] = {
      entry("a_slow", slow_pass),        entry("b_short_once", short_once),
      entry("c_alloc_once", alloc_once), entry("d_thread_once", thread_once),
      entry("e_slow", slow_pass),
  };
  const HarnessRun run = run_on(table, {"--test-threads", "5", "--color", "never"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("test result: ok. 5 passed, 0 failed"), std::string::npos) << run.out;
  EXPECT_EQ(short_once_tries, 2);
  EXPECT_EQ(alloc_once_tries, 2);
  EXPECT_EQ(thread_once_tries, 2);
}

TEST(ResourceShortage, OneThatRunsShortAloneEndsTheRunNamingTheLimit) {
  const harness::CheckEntry table[] = {
      entry("a_slow", slow_pass),
      entry("b_always_short", always_short),
      entry("c_slow", slow_pass),
      entry("d_slow", slow_pass),
  };
  for (const bool json : {false, true}) {
    always_short_tries = 0;
    std::vector<std::string> args = {"--test-threads", "2", "--color", "never"};
    if (json) args.insert(args.end(), {"--format", "json"});
    const HarnessRun run = run_on(table, args);
    EXPECT_EQ(run.status, harness::kResourceShortageStatus) << run.out << run.err;
    // Tried while another ran, then alone until it gave up: never reported as failed.
    EXPECT_GE(always_short_tries, 3);
    const std::string sentence =
        "the suite could not get file descriptors for check b_always_short even with no other "
        "check running (could not create a pipe: Too many open files): a limit of the machine "
        "or of the user running the suite, not a fault of the tool; ";
    if (json) {
      EXPECT_NE(run.err.find("error: " + sentence), std::string::npos) << run.err;
      const nlohmann::json last = json_lines(run.out).back();
      EXPECT_EQ(last.at("event"), "failed") << last.dump();
      EXPECT_EQ(last.at("resource_shortage").at("resource"), "file descriptors") << last.dump();
      EXPECT_EQ(last.at("resource_shortage").at("check"), "b_always_short") << last.dump();
      EXPECT_EQ(last.at("failed"), 0) << last.dump();
    } else {
      EXPECT_NE(run.out.find("stopped: " + sentence), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("b_always_short ... FAILED"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("test result: FAILED. "), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace nerb::test
