// Commands acting for the caller's own perch, run with nothing that names the caller.
#include <vector>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"
#include "identity/identity_values.h"

namespace nerb::identity {

using frame::create_sandbox_home;
using frame::kSessionVar;
using frame::new_tool_launch;
using frame::run_or_fail;

namespace {

constexpr auto native_deliver_without_from_arg_resolution_error_at =
    harness::SourceLocation::current();
void native_deliver_without_from_arg_resolution_error() {
  const auto home = create_sandbox_home();
  // Only puts the target in place; its outcome is not judged.
  run_or_fail(new_tool_launch(home).arg("setup").arg("targetid"), "setup failed");

  const auto result = run_or_fail(new_tool_launch(home)
                                      .arg("deliver")
                                      .arg("targetid")
                                      .remove_var(kSessionVar)
                                      .stdin_bytes("test message\n"),
                                  "deliver without from failed");
  frame::contract(
      "deliver <target> with no sender named and no session exits 1, says Could not determine your "
      "perch on stderr and points to nerb send");
  frame::expect_exit_code(result, 1, "deliver without from should exit 1 when resolution fails");
  const frame::DecodedText err = result.decoded_stderr();
  frame::expect_contains(err, kResolutionError,
                         "deliver without from stderr should contain resolution error, got: ");
  frame::expect_contains(err, "nerb send", "error should contain command hint, got: ");

  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("targetid"));
}

constexpr auto native_reply_without_my_id_resolution_error_at = harness::SourceLocation::current();
void native_reply_without_my_id_resolution_error() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home)
                                      .arg("reply")
                                      .arg("sometarget")
                                      .remove_var(kSessionVar)
                                      .stdin_bytes("reply body\n"),
                                  "reply without my_id failed");
  frame::contract(
      "reply <target> with no id of its own and no session exits 1 and says Could not determine "
      "your perch on stderr");
  frame::expect_exit_code(result, 1, "reply without my_id should exit 1 when resolution fails");
  frame::expect_contains(result.decoded_stderr(), kResolutionError,
                         "reply without my_id should show resolution error, got: ");
}

constexpr auto native_send_without_from_resolution_error_at = harness::SourceLocation::current();
void native_send_without_from_resolution_error() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home)
                                      .arg("send")
                                      .arg("sometarget")
                                      .remove_var(kSessionVar)
                                      .stdin_bytes("send body\n"),
                                  "send without from failed");
  frame::contract(
      "send <target> with no sender named and no session exits 1 and says Could not determine your "
      "perch on stderr");
  frame::expect_exit_code(result, 1, "send without from should exit 1 when resolution fails");
  frame::expect_contains(result.decoded_stderr(), kResolutionError,
                         "send without from should show resolution error, got: ");
}

constexpr auto native_reboot_without_id_resolution_error_at = harness::SourceLocation::current();
void native_reboot_without_id_resolution_error() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home).arg("reboot").remove_var(kSessionVar),
                                  "reboot without id failed");
  frame::contract(
      "reboot with no id named and no session exits 1 and says Could not determine your perch on "
      "stderr");
  frame::expect_exit_code(result, 1, "reboot without id should exit 1 when resolution fails");
  frame::expect_contains(result.decoded_stderr(), kResolutionError,
                         "reboot without id should show resolution error, got: ");
}

}  // namespace

// The strings are the names that filters and skips match against, so renaming a function does not
// rename its check. Each entry needs its own function and location constant; the compiler would
// accept those of a neighbour.
std::vector<harness::CheckEntry> resolution_failure_checks() {
  return {
      harness::make_check("native_deliver_without_from_arg_resolution_error",
                          native_deliver_without_from_arg_resolution_error,
                          native_deliver_without_from_arg_resolution_error_at),
      harness::make_check("native_reply_without_my_id_resolution_error",
                          native_reply_without_my_id_resolution_error,
                          native_reply_without_my_id_resolution_error_at),
      harness::make_check("native_send_without_from_resolution_error",
                          native_send_without_from_resolution_error,
                          native_send_without_from_resolution_error_at),
      harness::make_check("native_reboot_without_id_resolution_error",
                          native_reboot_without_id_resolution_error,
                          native_reboot_without_id_resolution_error_at),
  };
}

}  // namespace nerb::identity
