// Strict checks of refusals: a delivery to a perch never set up, and each command that cannot
// resolve the caller, exits 1 with its tag, changes nothing in the perch registry, and the
// message it refused is never handed out.

#include <filesystem>
#include <string>
#include <vector>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"
#include "strict/registry_snapshot.h"
#include "strict/strict_text.h"

namespace nerb::strict {

using frame::cleanup_run;
using frame::create_sandbox_home;
using frame::run_or_fail;
using frame::run_or_fail_bare;

namespace {

// A command run without the caller's session, and how it must refuse.
struct Refusal {
  std::vector<std::string> args;
  std::string body;  // empty: no standard input
  bool unresolved;   // the resolution error; otherwise NO_PERCH for its target, args[1]
};

std::string command_text(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// Runs `refusal`: it exits 1 with its tag, and the perch registry is `before` afterwards.
void expect_refused_without_trace(const frame::SandboxHome& home, const Refusal& refusal,
                                  const RegistrySnapshot& before) {
  frame::ToolLaunch launch = frame::sessionless_tool_launch(home);
  for (const std::string& arg : refusal.args) launch.arg(arg);
  if (!refusal.body.empty()) launch.stdin_bytes(refusal.body);
  const std::string command = command_text(refusal.args);
  const std::string what =
      refusal.unresolved ? command + " without an identity" : command + ", never set up,";
  frame::contract(
      "a refused command (no caller found, or a target never set up) exits 1 with its tag and "
      "changes nothing in the perch registry");
  const auto result = run_or_fail(launch, command + " failed");
  frame::expect_exit_code(result, 1, what + " should exit 1");
  if (refusal.unresolved) {
    frame::expect_contains(result.decoded_stderr(), "Could not determine your perch",
                           what + " should show resolution error, got: ");
  } else {
    const std::string tag = "NO_PERCH:" + refusal.args.at(1);
    expect_tag(result.decoded_stderr(), tag,
               what + " stderr should hold the tag '" + tag + "', got: ");
  }
  expect_registry_unchanged(before, snapshot_registry(home.path() / ".qor"), what);
}

constexpr auto strict_refusals_leave_no_perch_and_no_message_at =
    harness::SourceLocation::current();
void strict_refusals_leave_no_perch_and_no_message() {
  const auto home = create_sandbox_home();
  const RegistrySnapshot empty = snapshot_registry(home.path() / ".qor");
  // Each refused command names ghost or nobody: none of them may bring ghost into being.
  const Refusal refusals[] = {
      {{"deliver", "ghost", "fromid"}, "strict refused deliver\n", false},
      {{"send", "ghost"}, "strict refused send\n", true},
      {{"reply", "ghost"}, "strict refused reply\n", true},
      {{"reboot"}, "", true},
      {{"live", "psyche-download"}, "", true},
      {{"live", "signoff", "true"}, "", true},
  };
  for (const Refusal& refusal : refusals) expect_refused_without_trace(home, refusal, empty);

  frame::contract(
      "a perch set up after refusals gets what is sent to it from then on, and nothing that was "
      "refused");
  // Set up at last, ghost gets what is sent to it from now on, and nothing it was refused.
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("ghost"));
  const auto witnessed = run_or_fail(
      frame::sessionless_tool_launch(home).arg("deliver").arg("ghost").arg("witness").stdin_bytes(
          "strict witness message\n"),
      "deliver to ghost from witness failed");
  frame::expect_exit_code(witnessed, 0, "deliver to ghost from witness should exit 0");
  const auto polled =
      run_or_fail(frame::sessionless_tool_launch(home).arg("poll").arg("ghost").arg("--once"),
                  "poll ghost failed");
  const frame::DecodedText got = polled.decoded_stdout();
  frame::expect_contains_any(got, {"strict witness message", std::string(kReplyTo) + "witness"},
                             "poll ghost should hand out the witness message, got stdout: ");
  frame::expect_not_contains(got, "strict refused",
                             "poll ghost should hand out no message that was refused before it "
                             "was set up, got stdout: ");
  cleanup_run(frame::sessionless_tool_launch(home).arg("stop").arg("ghost"));
}

constexpr auto strict_resolution_refusals_leave_perches_untouched_at =
    harness::SourceLocation::current();
void strict_resolution_refusals_leave_perches_untouched() {
  const auto home = create_sandbox_home();
  // Two perches, one with a message waiting: all that a refusal could touch.
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("keeper"));
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("other"));
  run_or_fail_bare(
      frame::sessionless_tool_launch(home).arg("deliver").arg("keeper").arg("early").stdin_bytes(
          "strict early message\n"));
  const RegistrySnapshot before = snapshot_registry(home.path() / ".qor");
  const Refusal refusals[] = {
      {{"send", "keeper"}, "strict refused send\n", true},
      {{"reply", "keeper"}, "strict refused reply\n", true},
      {{"reboot"}, "", true},
      {{"live", "psyche-download"}, "", true},
      {{"live", "signoff", "true"}, "", true},
  };
  for (const Refusal& refusal : refusals) expect_refused_without_trace(home, refusal, before);
  cleanup_run(frame::sessionless_tool_launch(home).arg("stop").arg("keeper"));
  cleanup_run(frame::sessionless_tool_launch(home).arg("stop").arg("other"));
}

}  // namespace

std::vector<harness::CheckEntry> refusal_strict_checks() {
  return {
      harness::make_check("strict_refusals_leave_no_perch_and_no_message",
                          strict_refusals_leave_no_perch_and_no_message,
                          strict_refusals_leave_no_perch_and_no_message_at),
      harness::make_check("strict_resolution_refusals_leave_perches_untouched",
                          strict_resolution_refusals_leave_perches_untouched,
                          strict_resolution_refusals_leave_perches_untouched_at),
  };
}

}  // namespace nerb::strict
