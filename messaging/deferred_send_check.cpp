#include "messaging/deferred_send_check.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "frame/captured_result.h"
#include "frame/failure.h"
#include "frame/platform/process.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"
#include "messaging/output_reader.h"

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

OutputReader start_reader_or_fail(platform::ReadPipe pipe,
                                  std::shared_ptr<CaptureBuffer> captured) {
  try {
    return OutputReader(std::move(pipe), std::move(captured));
  } catch (const std::system_error& error) {
    frame::fail_bare(std::string("could not start the output reader: ") + error.what());
  }
}

std::string snapshot_or_fail(const CaptureBuffer& captured) {
  try {
    return captured.snapshot();
  } catch (const std::system_error& error) {
    frame::fail_bare(std::string("could not lock the capture buffer: ") + error.what());
  }
}

// Whether the receiver has ended, without waiting for it.
std::optional<platform::ExitStatus> query_exit_or_fail(platform::Child& receiver) {
  try {
    return receiver.try_wait();
  } catch (const platform::OsError& error) {
    frame::fail_plain(std::string("try_wait failed: ") + error.what());
  }
}

}  // namespace

void deferred_send_does_not_wake_idle_poll() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  platform::Child receiver = frame::direct_launch_or_fail(
      new_tool_launch(home).arg("poll").arg("parent").arg("--setup").arg("--once"),
      "failed to spawn poll parent");
  std::optional<platform::ReadPipe> receiver_stdout = receiver.take_stdout();
  if (!receiver_stdout) frame::fail_plain("poll stdout missing");

  const auto captured = std::make_shared<CaptureBuffer>();
  OutputReader reader = start_reader_or_fail(std::move(*receiver_stdout), captured);
  std::this_thread::sleep_for(kSettleDelay);

  const frame::CapturedResult deferred = frame::run_or_fail(new_tool_launch(home)
                                                                .arg("send")
                                                                .arg("parent")
                                                                .arg("notifier")
                                                                .arg("--deferred")
                                                                .stdin_bytes("DEFERRED_NOTICE\n"),
                                                            "nerb send --deferred failed");
  frame::expect_exit_code(
      deferred.exit_code, 0,
      "nerb send --deferred should exit 0; stderr: " + deferred.decoded_stderr());
  std::this_thread::sleep_for(kQuietPeriod);

  // Exit first: a receiver that printed the deferred message and left shows as an early exit.
  if (const auto status = query_exit_or_fail(receiver)) {
    frame::fail_plain("poll child exited early after deferred send (status: " + status->describe() +
                      "); stdout captured: " + snapshot_or_fail(*captured));
  }
  frame::expect_not_contains(
      snapshot_or_fail(*captured), "DEFERRED_NOTICE",
      "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: ");

  const frame::CapturedResult normal = frame::run_or_fail(
      new_tool_launch(home).arg("send").arg("parent").arg("notifier").stdin_bytes("REAL_MESSAGE\n"),
      "nerb send failed");
  frame::expect_exit_code(normal.exit_code, 0,
                          "nerb send (normal) should exit 0; stderr: " + normal.decoded_stderr());

  const Clock::time_point deadline = Clock::now() + kWakeDeadline;
  bool exited = false;
  while (Clock::now() < deadline) {
    if (const auto status = query_exit_or_fail(receiver)) {
      if (!status->success()) {
        frame::fail_plain("poll should exit successfully; got: " + status->describe());
      }
      exited = true;
      break;
    }
    std::this_thread::sleep_for(kExitQueryPause);
  }
  if (!exited) {
    receiver.terminate();
    try {
      receiver.wait();
    } catch (const platform::OsError&) {
      // Ending the receiver is best effort; the time-out is what gets reported.
    }
    // The reader is left to finish by itself: its pipe ends now that the receiver has.
    frame::fail_plain("normal send did not wake poll within 2 s; captured stdout: " +
                      snapshot_or_fail(*captured));
  }

  // The receiver has ended, so once the reader is joined the buffer holds all it wrote.
  reader.join();
  const std::string woken_output = snapshot_or_fail(*captured);
  frame::expect_contains(woken_output, "REAL_MESSAGE",
                         "poll must deliver REAL_MESSAGE on normal send; got: ");
  frame::expect_contains(woken_output, "DEFERRED_NOTICE",
                         "on wake, poll should drain all messages incl. deferred; got: ");
}

}  // namespace nerb::messaging
