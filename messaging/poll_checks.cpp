// Reception by a `poll` receiver: over the direct road and from the spool.
#include <chrono>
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
// Gives a freshly started receiver time to register and start listening.
constexpr std::chrono::milliseconds kSettleDelay{500};

constexpr auto native_poll_and_deliver_at = harness::SourceLocation::current();
void native_poll_and_deliver() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::RunningTool receiver = frame::direct_launch_or_fail(
      new_tool_launch(home).arg("poll").arg("p2ptest").arg("--setup").arg("--once"),
      "failed to spawn poll");
  frame::settle_watching_perch(home, "p2ptest", kSettleDelay);

  const frame::CapturedResult delivered = frame::run_or_fail(
      new_tool_launch(home).arg("deliver").arg("p2ptest").arg("sender").stdin_bytes(
          "hello via tcp\n"),
      "deliver failed");
  // A failure here leaves the receiver running; it ends by itself (--once).
  frame::contract("deliver to a perch whose receiver is listening reports SENT:<id> on stderr");
  frame::expect_contains(delivered.decoded_stderr(), "SENT:p2ptest",
                         "deliver should confirm SENT:p2ptest, got: ");

  frame::contract("poll --once hands out the message delivered to its perch on stdout, then exits");
  const frame::CapturedResult received =
      receiver.wait_with_output_or_fail("failed to wait for poll");
  frame::expect_contains(received.decoded_stdout(), "hello via tcp",
                         "poll should have received the message, got stdout: ");
}

constexpr auto native_spool_fallback_at = harness::SourceLocation::current();
void native_spool_fallback() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::run_or_fail(new_tool_launch(home).arg("setup").arg("spooltest"), "setup spooltest failed");

  const frame::CapturedResult delivered = frame::run_or_fail(new_tool_launch(home)
                                                                 .arg("deliver")
                                                                 .arg("spooltest")
                                                                 .arg("sender2")
                                                                 .stdin_bytes("spooled message\n"),
                                                             "deliver to spooltest failed");
  frame::contract(
      "deliver to a registered perch with no receiver running exits 0 and keeps the message for "
      "it");
  frame::expect_exit_code(delivered, 0, "");

  frame::contract(
      "poll --once hands out a message kept while no receiver ran (its body or "
      "__REPLY_TO__:<sender>) on stdout, then exits");
  // No receiver ran during the delivery, so the message can only come from the spool.
  frame::RunningTool receiver =
      frame::direct_launch_or_fail(new_tool_launch(home).arg("poll").arg("spooltest").arg("--once"),
                                   "failed to spawn poll for spool test");
  const frame::CapturedResult received =
      receiver.wait_with_output_or_fail("failed to wait for poll spool");
  const frame::DecodedText out = received.decoded_stdout();
  frame::expect_contains_any(out, {"spooled message", "__REPLY_TO__:sender2"},
                             "poll should have received the spooled message, got stdout: ");
}

}  // namespace

// The two entries share no state, as each check makes its own home, so they can run in either
// order.
std::vector<harness::CheckEntry> poll_checks() {
  return {
      harness::make_check("native_poll_and_deliver", native_poll_and_deliver,
                          native_poll_and_deliver_at),
      harness::make_check("native_spool_fallback", native_spool_fallback, native_spool_fallback_at),
  };
}

}  // namespace nerb::messaging
