// The wake rule of an idle `poll` receiver: a deferred send leaves it asleep.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "frame/captured_result.h"
#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/running_tool.h"
#include "frame/sandbox_home.h"
#include "frame/timing_watch.h"
#include "frame/tool_launch.h"

namespace nerb::messaging {

using frame::new_tool_launch;

namespace {

using Clock = std::chrono::steady_clock;

// Lets the receiver register and go idle before anything is sent to it.
constexpr std::chrono::milliseconds kSettleDelay{500};
// How long the receiver must stay asleep after the deferred send.
constexpr std::chrono::milliseconds kQuietPeriod{1500};
// How soon after the normal send the receiver must have exited.
constexpr std::chrono::seconds kWakeDeadline{2};
constexpr std::chrono::milliseconds kExitQueryPause{100};

constexpr auto deferred_send_does_not_wake_idle_poll_at = harness::SourceLocation::current();
void deferred_send_does_not_wake_idle_poll() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::RunningTool receiver = frame::direct_launch_or_fail(
      new_tool_launch(home).arg("poll").arg("parent").arg("--setup").arg("--once"),
      "failed to spawn poll parent", frame::ReceiverStdout::as_lines);
  std::optional<frame::OutputLines> captured = receiver.read_stdout_lines();
  if (!captured) frame::fail_plain("poll stdout missing");
  frame::settle_watching_perch(home, "parent", kSettleDelay);

  const frame::CapturedResult deferred = frame::run_or_fail(new_tool_launch(home)
                                                                .arg("send")
                                                                .arg("parent")
                                                                .arg("notifier")
                                                                .arg("--deferred")
                                                                .stdin_bytes("DEFERRED_NOTICE\n"),
                                                            "nerb send --deferred failed");
  frame::contract("send --deferred to a perch whose receiver is idle exits 0");
  frame::expect_exit_code(
      deferred, 0, "nerb send --deferred should exit 0; stderr: " + deferred.decoded_stderr());
  frame::contract(
      "a deferred send leaves an idle receiver asleep: it hands out nothing and runs on");
  frame::wait_running(kQuietPeriod);

  // Exit first: a receiver that printed the deferred message and left shows as an early exit.
  if (const auto status = receiver.try_wait_or_fail("try_wait failed")) {
    frame::fail_plain("poll child exited early after deferred send (status: " + status->describe() +
                      "); stdout captured: " + captured->snapshot_or_fail());
  }
  frame::expect_not_contains(
      captured->text_or_fail(), "DEFERRED_NOTICE",
      "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: ");

  frame::contract(
      "a normal send wakes the idle receiver, which hands out every waiting message and exits "
      "within 2 s (--once)");
  const std::size_t before_wake = captured->size_or_fail();
  const frame::CapturedResult normal = frame::run_or_fail(
      new_tool_launch(home).arg("send").arg("parent").arg("notifier").stdin_bytes("REAL_MESSAGE\n"),
      "nerb send failed");
  frame::expect_exit_code(normal, 0,
                          "nerb send (normal) should exit 0; stderr: " + normal.decoded_stderr());

  const Clock::time_point wake_start = Clock::now();
  // On the clock of every other wait: a Ctrl-Z, which stops the receiver too, does not count.
  const frame::RunningDeadline deadline(kWakeDeadline);
  // Watched between the exit queries, for the margin the reports give.
  frame::OutputArrival arrival(*captured, before_wake, wake_start);
  bool exited = false;
  while (!deadline.passed()) {
    if (const auto status = receiver.try_wait_or_fail("try_wait failed")) {
      arrival.receiver_ended(receiver.exited_at());
      frame::record_wake(home, arrival, kWakeDeadline, false);
      if (!status->success()) {
        frame::fail_plain("poll should exit successfully; got: " + status->describe());
      }
      exited = true;
      break;
    }
    arrival.watch_for(kExitQueryPause);
  }
  if (!exited) {
    frame::record_wake(home, arrival, kWakeDeadline, true);
    // Ending the receiver is best effort; the time-out is what gets reported. The drain is
    // left to finish by itself: its pipe ends now that the receiver has.
    receiver.stop();
    frame::fail_plain("normal send did not wake poll within 2 s; captured stdout: " +
                      captured->snapshot_or_fail());
  }

  // The receiver has ended, so once its output has ended the buffer holds all it wrote.
  captured->join();
  frame::record_wake_output(home, arrival);
  const frame::DecodedText woken_output = captured->text_or_fail();
  frame::expect_contains(woken_output, "REAL_MESSAGE",
                         "poll must deliver REAL_MESSAGE on normal send; got: ");
  frame::expect_contains(woken_output, "DEFERRED_NOTICE",
                         "on wake, poll should drain all messages incl. deferred; got: ");
}

}  // namespace

std::vector<harness::CheckEntry> deferred_send_checks() {
  return {
      harness::make_check("deferred_send_does_not_wake_idle_poll",
                          deferred_send_does_not_wake_idle_poll,
                          deferred_send_does_not_wake_idle_poll_at),
  };
}

}  // namespace nerb::messaging
