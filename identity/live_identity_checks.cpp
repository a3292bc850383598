// The `live` sub-commands, run without a session: accepted by the parser, then resolved.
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

// The argument parser's mark of a rejected command line.
constexpr const char* kUsageMarker = "Usage:";

// Taken here, beside the function, so that the entry made at the end of the file points at the
// check itself and not at the list.
constexpr auto native_live_commune_without_self_id_resolution_error_at =
    harness::SourceLocation::current();
// Gives commune a single operand and some input, with no perch set up beforehand. The session
// variable is removed so that one inherited from the suite's own environment cannot name the
// caller. The exit code is deliberately left unchecked: the check is about how the command line is
// parsed, not about whether the command succeeds.
void native_live_commune_without_self_id_resolution_error() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(new_tool_launch(home)
                                      .arg("live")
                                      .arg("commune")
                                      .arg("hello")
                                      .remove_var(kSessionVar)
                                      .stdin_bytes("world"),
                                  "commune without self_id failed");
  frame::contract(
      "live commune <text> without a session is a command line the tool accepts: whatever else it "
      "says, no usage error");
  // Whatever the exit code, either letter case of the marker means a parser rejection.
  const frame::DecodedText err = result.decoded_stderr();
  // Shared by both searches below, so a failure reads the same whichever spelling of the marker
  // was found.
  constexpr const char* kUsageLeadIn =
      "commune without self_id should not produce the argument parser's usage error, got: ";
  frame::expect_not_contains(err, kUsageMarker, kUsageLeadIn);
  frame::expect_not_contains(err, "usage:", kUsageLeadIn);
}

constexpr auto native_live_commune_with_explicit_id_at = harness::SourceLocation::current();
// The counterpart of the check above: here the operand is the id of a perch set up beforehand.
// Setup, commune and stop all get the same home, so that the perch registered by the first is
// there for the other two.
void native_live_commune_with_explicit_id() {
  const auto home = create_sandbox_home();
  // Only registers the perch named next; its outcome is not judged.
  run_or_fail(new_tool_launch(home).arg("setup").arg("communer"), "setup failed");

  // The session variable is dropped for this run, so the id on the command line has to serve
  // without a session. Setup must come first, or the id would name no registered perch.
  const auto result = run_or_fail(new_tool_launch(home)
                                      .arg("live")
                                      .arg("commune")
                                      .arg("communer")
                                      .remove_var(kSessionVar)
                                      .stdin_bytes("my commune message"),
                                  "commune with explicit id failed");
  frame::contract(
      "live commune <id> naming a registered perch is a command line the tool accepts: no usage "
      "error");
  // Only the capitalised marker is looked for here, and the exit code is not judged.
  frame::expect_not_contains(result.decoded_stderr(), kUsageMarker,
                             "commune with explicit id should not produce usage error, got: ");

  // Stops the perch that setup registered. It comes after the expectation, which works on the
  // result already captured, so the outcome of the stop has no bearing on it.
  frame::cleanup_run(new_tool_launch(home).arg("stop").arg("communer"));
}

constexpr auto native_live_psyche_download_without_self_id_resolution_error_at =
    harness::SourceLocation::current();
// Stricter than the commune checks: it wants a particular failure, not just the absence of a usage
// error. The exit code, the resolution message and the missing usage marker together show that the
// command line got past the parser and failed at the later step of finding the caller.
void native_live_psyche_download_without_self_id_resolution_error() {
  const auto home = create_sandbox_home();
  const auto result =
      run_or_fail(new_tool_launch(home).arg("live").arg("psyche-download").remove_var(kSessionVar),
                  "psyche-download without self_id failed");
  frame::contract(
      "live psyche-download without a session is accepted, then fails to find the caller: exit 1 "
      "and Could not determine your perch on stderr, no usage error");
  // The exit code alone would not tell why the command failed; the two searches of stderr below
  // tell a failed resolution from a rejected command line.
  frame::expect_exit_code(result, 1,
                          "psyche-download without self_id should exit 1 when resolution fails");
  const frame::DecodedText err = result.decoded_stderr();
  frame::expect_contains(err, kResolutionError,
                         "psyche-download without self_id should show resolution error, got: ");
  frame::expect_not_contains(
      err, kUsageMarker,
      "psyche-download without self_id should not show the argument parser's usage error, got: ");
}

constexpr auto native_live_signoff_with_true_as_first_arg_at = harness::SourceLocation::current();
// The operand is the word true, which could also be read as a boolean value. The check wants it
// accepted as an ordinary operand, so that the run gets as far as looking for the caller and fails
// there, with the same three signs as psyche-download above.
void native_live_signoff_with_true_as_first_arg() {
  const auto home = create_sandbox_home();
  const auto result = run_or_fail(
      new_tool_launch(home).arg("live").arg("signoff").arg("true").remove_var(kSessionVar),
      "signoff true failed");
  frame::contract(
      "live signoff true without a session takes true as its operand and fails to find the caller: "
      "exit 1 and Could not determine your perch on stderr, no usage error");
  frame::expect_exit_code(result, 1, "signoff true should exit 1 when resolution fails");
  const frame::DecodedText err = result.decoded_stderr();
  // Seeing the resolution message is what shows that the operand was accepted: a command line
  // turned away by the parser would not get this far.
  frame::expect_contains(err, kResolutionError,
                         "signoff true should attempt resolution and show error, got: ");
  frame::expect_not_contains(
      err, kUsageMarker, "signoff true should not show the argument parser's usage error, got: ");
}

}  // namespace

// The checks above have internal linkage, so one that is not listed here cannot reach the check
// table. Each entry repeats the function's name as text, as a function and with its _at location,
// and the three must be kept in step by hand. The text is the name that filters and skips are
// matched against, so renaming it changes what an existing filter selects.
std::vector<harness::CheckEntry> live_identity_checks() {
  return {
      harness::make_check("native_live_commune_without_self_id_resolution_error",
                          native_live_commune_without_self_id_resolution_error,
                          native_live_commune_without_self_id_resolution_error_at),
      harness::make_check("native_live_commune_with_explicit_id",
                          native_live_commune_with_explicit_id,
                          native_live_commune_with_explicit_id_at),
      harness::make_check("native_live_psyche_download_without_self_id_resolution_error",
                          native_live_psyche_download_without_self_id_resolution_error,
                          native_live_psyche_download_without_self_id_resolution_error_at),
      harness::make_check("native_live_signoff_with_true_as_first_arg",
                          native_live_signoff_with_true_as_first_arg,
                          native_live_signoff_with_true_as_first_arg_at),
  };
}

}  // namespace nerb::identity
