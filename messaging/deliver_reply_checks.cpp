// One-shot message commands run to completion: deliver and reply.
#include <string>
#include <vector>

#include "frame/captured_result.h"
#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"

namespace nerb::messaging {

using frame::new_tool_launch;

namespace {

constexpr auto native_deliver_at = harness::SourceLocation::current();
void native_deliver() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::run_or_fail(new_tool_launch(home).arg("setup").arg("recvr"), "setup recvr failed");

  const frame::CapturedResult delivered = frame::run_or_fail(new_tool_launch(home)
                                                                 .arg("deliver")
                                                                 .arg("recvr")
                                                                 .arg("senderid")
                                                                 .stdin_bytes("hello world\n"),
                                                             "deliver failed");
  frame::contract(
      "deliver <target> <sender> to a registered perch exits 0 and says SENT:<target> on stderr");
  frame::expect_exit_code(delivered, 0, "deliver should exit 0");
  frame::expect_contains(delivered.decoded_stderr(), "SENT:recvr",
                         "deliver stderr should contain 'SENT:recvr', got: ");

  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("recvr"));
}

constexpr auto native_deliver_no_target_at = harness::SourceLocation::current();
void native_deliver_no_target() {
  const frame::SandboxHome home = frame::create_sandbox_home();

  const frame::CapturedResult delivered = frame::run_or_fail(
      new_tool_launch(home).arg("deliver").arg("nosuchid").arg("fromid").stdin_bytes("msg\n"),
      "deliver_no_target failed");
  frame::contract(
      "deliver to a perch that was never registered exits 1 and says NO_PERCH:<target> on stderr");
  frame::expect_exit_code(delivered, 1, "deliver to nonexistent should exit 1");
  frame::expect_contains(delivered.decoded_stderr(), "NO_PERCH:nosuchid",
                         "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ");
  // Nothing was registered, so there is nothing to stop.
}

constexpr auto native_reply_at = harness::SourceLocation::current();
void native_reply() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::run_or_fail_bare(new_tool_launch(home).arg("setup").arg("replier"));
  frame::run_or_fail_bare(new_tool_launch(home).arg("setup").arg("target"));
  // `target` writes to `replier`, so that `replier` has someone to answer.
  frame::run_or_fail_bare(
      new_tool_launch(home).arg("deliver").arg("replier").arg("target").stdin_bytes(
          "original message\n"));

  const frame::CapturedResult replied = frame::run_or_fail(
      new_tool_launch(home).arg("reply").arg("target").arg("replier").stdin_bytes("reply body\n"),
      "reply failed");
  frame::contract(
      "reply <target> <my id> says REPLIED: or NO_MESSAGES: on stderr, whatever its exit code");
  // Either outcome shows the command was understood; the exit code is not judged.
  const frame::DecodedText err = replied.decoded_stderr();
  frame::expect_contains_any(err, {"REPLIED:", "NO_MESSAGES:"},
                             "reply stderr should contain REPLIED or NO_MESSAGES, got: ");

  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("replier"));
  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("target"));
}

constexpr auto native_deliver_with_both_args_backward_compat_at =
    harness::SourceLocation::current();
void native_deliver_with_both_args_backward_compat() {
  const frame::SandboxHome home = frame::create_sandbox_home();
  frame::run_or_fail(new_tool_launch(home).arg("setup").arg("recvbc"), "setup failed");

  const frame::CapturedResult delivered = frame::run_or_fail(
      new_tool_launch(home).arg("deliver").arg("recvbc").arg("frombc").stdin_bytes("compat test\n"),
      "deliver with both args failed");
  frame::contract(
      "deliver naming both the target and the sender exits 0 and says SENT:<target> on stderr");
  frame::expect_exit_code(delivered, 0, "deliver with both args should exit 0");
  frame::expect_contains(delivered.decoded_stderr(), "SENT:recvbc",
                         "deliver with both args should succeed, got: ");

  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("recvbc"));
}

}  // namespace

// A check runs only if it is listed here; defining its function above is not enough. Each location
// constant must stand beside the function it was declared for.
std::vector<harness::CheckEntry> deliver_reply_checks() {
  return {
      harness::make_check("native_deliver", native_deliver, native_deliver_at),
      harness::make_check("native_deliver_no_target", native_deliver_no_target,
                          native_deliver_no_target_at),
      harness::make_check("native_reply", native_reply, native_reply_at),
      harness::make_check("native_deliver_with_both_args_backward_compat",
                          native_deliver_with_both_args_backward_compat,
                          native_deliver_with_both_args_backward_compat_at),
  };
}

}  // namespace nerb::messaging
