// The interrupt watcher in this process: an interrupt that comes as the watcher closes is
// still handed over, whichever of the watcher's thread and the close takes it; and the running
// clock leaves out the time the process was stopped.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupt.h"
#include "platform/stopped_time.h"

namespace nerb::platform {
namespace {

// The interrupts held on this thread for the test's length, as main() holds them; the mask
// is put back after.
class HeldInterrupts {
 public:
  HeldInterrupts() {
    pthread_sigmask(SIG_SETMASK, nullptr, &previous_);
    hold_interrupts();
  }
  ~HeldInterrupts() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

TEST(InterruptWatcher, HandsOverAnInterruptThatCameAsItClosed) {
  const HeldInterrupts held;
  struct Case {
    int signal;
    Interrupt kind;
  };
  for (const Case c : {Case{SIGHUP, Interrupt::hangup}, Case{SIGTERM, Interrupt::terminate},
                       Case{SIGINT, Interrupt::interrupt}, Case{SIGQUIT, Interrupt::quit}}) {
    SCOPED_TRACE(c.signal);
    // Often enough that both the watcher's thread and the close take it some of the time.
    for (int round = 0; round < 50; ++round) {
      std::atomic<int> firsts{0};
      InterruptWatcher watcher(InterruptCalls{[&firsts](Interrupt) { ++firsts; }, [] {}, nullptr});
      ::kill(::getpid(), c.signal);
      const std::optional<Interrupt> first = watcher.close();
      ASSERT_EQ(first, c.kind) << "round " << round;
      EXPECT_LE(firsts.load(), 1);
      sigset_t pending;
      sigpending(&pending);
      ASSERT_NE(sigismember(&pending, c.signal), 1) << "left pending";
    }
  }
}

TEST(RunningClock, LeavesOutTheTimeStopped) {
  using namespace std::chrono_literals;
  const auto steady_before = std::chrono::steady_clock::now();
  const auto running_before = RunningClock::now();
  note_stop_began();
  std::this_thread::sleep_for(50ms);
  // Held still during the stop itself, before it is noted as ended.
  const auto running_during = RunningClock::now();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(RunningClock::now(), running_during);
  note_stop_ended();
  std::this_thread::sleep_for(20ms);
  const auto steady_span = std::chrono::steady_clock::now() - steady_before;
  const auto running_span = RunningClock::now() - running_before;
  EXPECT_GE(steady_span - running_span, 100ms);
  EXPECT_GE(running_span, 20ms);
}

}  // namespace
}  // namespace nerb::platform
