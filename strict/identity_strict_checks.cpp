// Strict checks of the resolution of the caller's own perch.
#include <string>
#include <vector>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"

namespace nerb::strict {

namespace {

// A command that acts for the caller's perch, run without anything that names the caller.
struct Unresolved {
  // The words after the program name, in order. They are passed one by one to the launch and also
  // joined with spaces to name the command in failure texts.
  std::vector<std::string> args;
  std::string body;  // empty: no standard input
  // Standard error must also hold "nerb send"; only the deliver row asks for this.
  bool send_hint = false;
  bool live = false;  // must not show the argument parser's usage error either
};

// Captured beside the check and handed to make_check in the list at the end. Captured in that
// list, it would belong to the list and not to this function.
constexpr auto strict_resolution_ignores_a_lone_perch_at = harness::SourceLocation::current();
void strict_resolution_ignores_a_lone_perch() {
  const auto home = frame::create_sandbox_home();
  frame::contract(
      "with no session and no sender named, a command acting for the caller exits 1 with Could not "
      "determine your perch, even when only one perch exists, and sends nothing");
  // One perch and no session: still nothing says that the caller is lonebird.
  frame::run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("lonebird"));
  // Each row leaves out the sender: "deliver lonebird" names the target only. The bodies share the
  // opening "strict unresolved", which the last expectation of this check searches for, so a new
  // row with a body must keep it or a stored message would go unnoticed.
  const Unresolved commands[] = {
      {{"deliver", "lonebird"}, "strict unresolved deliver\n", true, false},
      {{"send", "lonebird"}, "strict unresolved send\n", false, false},
      {{"reply", "lonebird"}, "strict unresolved reply\n", false, false},
      {{"reboot"}, "", false, false},
      {{"live", "psyche-download"}, "", false, true},
      {{"live", "signoff", "true"}, "", false, true},
  };
  // Each row gets a launch of its own, so arguments and input never carry over from one command to
  // the next.
  for (const Unresolved& command : commands) {
    std::string what;
    frame::ToolLaunch launch = frame::sessionless_tool_launch(home);
    for (const std::string& arg : command.args) {
      launch.arg(arg);
      // The first word goes in without a space before it: {"live", "signoff", "true"} becomes
      // "live signoff true".
      what += what.empty() ? arg : " " + arg;
    }
    // The reboot and live rows have an empty body, so no input is set for them.
    if (!command.body.empty()) launch.stdin_bytes(command.body);
    const std::string lone = what + " with lonebird as the only perch";
    const auto result = frame::run_or_fail(launch, what + " failed");
    // The exit code alone would not tell an unresolved caller from another fault, so the text on
    // standard error is judged as well.
    frame::expect_exit_code(result, 1, lone + " should exit 1 when resolution fails");
    const frame::DecodedText err = result.decoded_stderr();
    frame::expect_contains(err, "Could not determine your perch",
                           lone + " should show resolution error, got: ");
    if (command.send_hint) {
      frame::expect_contains(err, "nerb send", lone + " should show the command hint, got: ");
    }
    // A usage error would mean that the arguments were turned down before the caller was looked
    // for, which is not the refusal under test.
    if (command.live) {
      frame::expect_not_contains(err, "Usage:", lone + " should not show usage error, got: ");
    }
  }

  frame::contract(
      "a message refused for want of a sender is never stored: poll --once hands out only what "
      "came after it");
  // The rejected messages went nowhere: the next poll hands out only a message sent after them.
  const auto witnessed = frame::run_or_fail(frame::sessionless_tool_launch(home)
                                                .arg("deliver")
                                                .arg("lonebird")
                                                .arg("witness")
                                                .stdin_bytes("strict witness message\n"),
                                            "deliver to lonebird from witness failed");
  frame::expect_exit_code(witnessed, 0, "deliver to lonebird from witness should exit 0");
  // The witness names its sender outright, so it needs no resolution. It gives poll something to
  // hand out; without it, the absence of the refused messages would prove little.
  const auto polled = frame::run_or_fail(
      frame::sessionless_tool_launch(home).arg("poll").arg("lonebird").arg("--once"),
      "poll lonebird failed");
  const frame::DecodedText got = polled.decoded_stdout();
  // Either mark shows that the witness arrived: its body or the line naming its sender.
  frame::expect_contains_any(got, {"strict witness message", "__REPLY_TO__:witness"},
                             "poll lonebird should hand out the witness message, got stdout: ");
  // One search covers the deliver, send and reply bodies at once. The witness body begins "strict
  // witness", so it cannot set this off.
  frame::expect_not_contains(got, "strict unresolved",
                             "poll lonebird should hand out no message whose sender could not "
                             "be resolved, got stdout: ");
  frame::cleanup_run(frame::sessionless_tool_launch(home).arg("stop").arg("lonebird"));
}

}  // namespace

// Name, function and location are three separate arguments, so renaming a check means changing all
// three here.
std::vector<harness::CheckEntry> identity_strict_checks() {
  return {
      harness::make_check("strict_resolution_ignores_a_lone_perch",
                          strict_resolution_ignores_a_lone_perch,
                          strict_resolution_ignores_a_lone_perch_at),
  };
}

}  // namespace nerb::strict
