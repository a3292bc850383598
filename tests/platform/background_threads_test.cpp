// A background thread counts until the last thing it holds is let go of: a wait for the
// threads never returns while one still releases what it captured (a child, which touches
// what the process tears down at its exit).
#include "platform/background_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace nerb::platform {
namespace {

using namespace std::chrono_literals;

// Takes a while to be let go of, and says when it has been.
struct SlowToRelease {
  explicit SlowToRelease(std::atomic<bool>& flag) : released(flag) {}
  SlowToRelease(const SlowToRelease&) = delete;
  SlowToRelease& operator=(const SlowToRelease&) = delete;
  std::atomic<bool>& released;
  ~SlowToRelease() {
    std::this_thread::sleep_for(200ms);
    released = true;
  }
};

TEST(BackgroundThreads, AreWaitedForUntilWhatTheyCapturedIsGone) {
  std::atomic<bool> released{false};
  std::atomic<bool> ran{false};
  start_background_thread([held = std::make_shared<SlowToRelease>(released), &ran] { ran = true; });
  ASSERT_TRUE(wait_for_background_threads(std::chrono::milliseconds(10000)));
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(released.load()) << "the wait returned before the thread let go of its capture";
}

}  // namespace
}  // namespace nerb::platform
