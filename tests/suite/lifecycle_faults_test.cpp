// The setup, stop, listing and session checks against fake tools, each with one fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/suite/expected_message.h"
#include "tests/suite/fake_tool.h"
#include "tests/suite/fault_case.h"
#include "tests/suite/run_suite.h"

namespace nerb::test {
namespace {

// Verifies that the command runs on a fresh sandbox home, where the data root is not made yet.
constexpr const char* kFreshDataRoot =
    R"([ ! -e "$QOR_HOME" ] || { echo "data root exists already" >&2; exit 4; }; )";

// Lists the normal perches, but only once every perch folder is laid out exactly as the
// tool would write it: empty inbox, empty ready marker and the record byte for byte.
constexpr const char* kSessionResume = R"sh(names=
    for perch in "$QOR_HOME"/nerbery/*; do
      [ -d "$perch" ] || continue
      id=${perch##*/}
      state=listener; case "$id" in *-w1) state=working ;; esac
      printf '{"nerb_id":"%s","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":"test-session","state":"%s"}' "$id" "$state" |
        cmp -s - "$perch/info.json" || { echo "record of $id differs" >&2; exit 3; }
      [ -d "$perch/inbox" ] && [ -z "$(ls -A "$perch/inbox")" ] && [ -f "$perch/ready" ] &&
        ! [ -s "$perch/ready" ] || { echo "folder of $id differs" >&2; exit 3; }
      [ "$state" = working ] || names="$names $id"
    done
    echo "resuming:$names")sh";

// The tool without faults, as arms of a shell case. A pattern for a command without argument ends
// in a blank ("list "), one with its argument does not ("stop --all"). The first match wins, so
// "stop --all" has to stay above "stop "*, which fits it too and would print STOPPED:--all,
// without the tag STOPPED:all. The session-resume arm serves two checks: with no perches its loop
// skips the unexpanded pattern and it prints "resuming:", with testbird and testbird-w1 it prints
// "resuming: testbird".
const std::vector<ScriptArm> kLifecycleBase = {
    {R"("setup "*)",
     R"(mkdir -p "$QOR_HOME/nerbery/$2/inbox" && : > "$QOR_HOME/nerbery/$2/ready" && echo "READY:$2" >&2)"},
    {R"("stop --all")", std::string(kFreshDataRoot) + R"(echo "STOPPED:all" >&2)"},
    {R"("stop "*)", R"(echo "STOPPED:$2" >&2)"},
    {R"("list ")", std::string(kFreshDataRoot) +
                       R"(echo "No online listeners. Pass --all to include offline." >&2)"},
    {R"("cleanup-session ")", std::string(kFreshDataRoot) + "exit 0"},
    {R"("session-resume ")", kSessionResume},
};

// Without faults this is the correct tool. A fault arm answers instead of the base arm for its
// command, while the other commands go on working. That needs the faults to be tried first, since
// "setup testid" also fits the base pattern "setup "*.
std::string lifecycle_tool(const std::vector<ScriptArm>& faults = {}) {
  return case_script("", kLifecycleBase, faults);
}

// A setup that does everything right but what `report` says on its streams.
ScriptArm setup_reporting(const std::string& report) {
  // The perch folder and its marker are made before `report` runs, so a `report` ending in "exit
  // 1" still leaves a complete perch and only the exit code is wrong. No inbox is made here,
  // unlike in the base arm; native_setup does not ask for one, as setup_tag_amid_other_lines
  // passes without it.
  return {
      R"("setup testid")",
      R"(mkdir -p "$QOR_HOME/nerbery/testid" && : > "$QOR_HOME/nerbery/testid/ready"; )" + report};
}

// A case whose check has to pass, so the expected message is empty. With `faults` left out it runs
// against the correct tool; with faults it records a deviation the check must tolerate.
FaultCase passes(std::string label, std::string check, std::vector<ScriptArm> faults = {}) {
  return {std::move(label), std::move(check), lifecycle_tool(faults), true, "", {}};
}

// A case whose check has to fail with `message`. The wording is part of the expectation, so
// changing a check's text means changing it here too; kAnyText stands in for a part that differs
// from run to run.
FaultCase fails(std::string label, std::string check, std::vector<ScriptArm> faults,
                std::string message) {
  return {
      std::move(label), std::move(check), lifecycle_tool(faults), false, std::move(message), {}};
}

const std::string kList = "native_list_empty";
// Only the check with a worker perch. The check on an empty home, native_session_resume_empty, is
// a different one and is spelled out in its cases.
const std::string kResume = "native_session_resume_skip_worker";

// The passing faults mark how lenient a check is: stopping an unknown perch may exit 3 if the tag
// is there, session-resume may exit 1 if it names the right perch, and cleanup-session may write
// on both streams. Tightening a check breaks these cases, loosening it breaks the failing ones.
std::vector<FaultCase> lifecycle_cases() {
  // Messages quote the captured stream untrimmed, so text written by echo ends in \n. The resume
  // check quotes standard output, which is why a perch named only on standard error leaves nothing
  // after "got: ". Each invalid byte, such as \377 or \376, is shown as one replacement character,
  // EF BF BD. For list, standard output is judged before the hint: with the hint on the wrong
  // stream both are wrong, yet the message is about standard output, and there even a lone line
  // feed counts as output.
  return {
      // native_setup
      passes("setup_correct", "native_setup"),
      passes("setup_tag_amid_other_lines", "native_setup",
             {setup_reporting(R"(printf 'starting\nperch is READY:testid now\ndone\n' >&2)")}),
      passes("setup_tag_among_invalid_utf8", "native_setup",
             {setup_reporting(R"(printf '\377READY:testid\376\n' >&2)")}),
      passes("setup_marker_is_a_folder", "native_setup",
             {{R"("setup testid")",
               R"(mkdir -p "$QOR_HOME/nerbery/testid/ready" && echo READY:testid >&2)"}}),
      fails("setup_tag_on_stdout", "native_setup",
            {setup_reporting("echo READY:testid; echo 'registered testid' >&2")},
            "setup stderr should contain 'READY:testid', got: registered testid\n"),
      fails("setup_tag_in_lower_case", "native_setup", {setup_reporting("echo ready:testid >&2")},
            "setup stderr should contain 'READY:testid', got: ready:testid\n"),
      // Neither the exit code nor the tag is right: the exit code is judged first.
      fails("setup_exits_1", "native_setup",
            {setup_reporting("echo 'cannot register testid' >&2; exit 1")},
            "assertion `left == right` failed: setup should exit 0\n  left: 1\n right: 0"),
      fails("setup_without_ready_marker", "native_setup",
            {{R"("setup testid")", "echo READY:testid >&2"}},
            "assertion failed: nothing exists at " + std::string(kAnyText) +
                "/.qor/nerbery/testid/ready"),

      // native_stop_nonexistent
      passes("stop_nonexistent_correct", "native_stop_nonexistent"),
      passes("stop_nonexistent_exits_3_with_tag", "native_stop_nonexistent",
             {{R"("stop nosuchid")", "echo STOPPED:nosuchid >&2; exit 3"}}),
      fails("stop_nonexistent_says_no_such_perch", "native_stop_nonexistent",
            {{R"("stop nosuchid")", "echo 'error: perch nosuchid does not exist' >&2; exit 1"}},
            "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: error: perch "
            "nosuchid does not exist\n"),
      fails("stop_nonexistent_invalid_utf8", "native_stop_nonexistent",
            {{R"("stop nosuchid")", R"(printf 'no perch \377\376 here\n' >&2)"}},
            "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: no perch "
            "\xEF\xBF\xBD\xEF\xBF\xBD here\n"),

      // native_stop_all
      passes("stop_all_correct", "native_stop_all"),
      fails("stop_all_exits_1", "native_stop_all",
            {{R"("stop --all")", "echo STOPPED:all >&2; exit 1"}},
            "assertion `left == right` failed: stop --all should exit 0\n  left: 1\n right: 0"),
      fails("stop_all_tag_in_other_case", "native_stop_all",
            {{R"("stop --all")", "echo STOPPED:ALL >&2"}},
            "stop_all stderr should contain 'STOPPED:all', got: STOPPED:ALL\n"),

      // native_list_empty
      passes("list_correct", kList),
      passes(
          "list_hint_amid_other_text", kList,
          {{R"("list ")",
            R"(printf 'nerb: No online listeners. Pass --all to include offline.\n(2 offline)' >&2)"}}),
      fails("list_hint_on_stdout", kList,
            {{R"("list ")", "echo 'No online listeners. Pass --all to include offline.'"}},
            "list empty stdout should be empty"),
      fails(
          "list_lone_line_feed_on_stdout", kList,
          {{R"("list ")", "echo; echo 'No online listeners. Pass --all to include offline.' >&2"}},
          "list empty stdout should be empty"),
      // Output on both streams is wrong as well: the exit code is judged first.
      fails("list_exits_1", kList, {{R"("list ")", "echo listing; exit 1"}},
            "assertion `left == right` failed: list empty should exit 0\n  left: 1\n right: 0"),
      fails("list_hint_with_other_spacing", kList,
            {{R"("list ")", "echo 'No online listeners.  Pass --all to include offline.' >&2"}},
            "list_empty stderr should contain the LIST-05 hint, got: No online listeners.  "
            "Pass "
            "--all to include offline.\n"),

      // native_cleanup_session_empty and native_session_resume_empty
      passes("cleanup_correct", "native_cleanup_session_empty"),
      passes("cleanup_writes_on_both_streams", "native_cleanup_session_empty",
             {{R"("cleanup-session ")", "echo cleaned; echo 'nothing to clean' >&2"}}),
      fails("cleanup_exits_1", "native_cleanup_session_empty",
            {{R"("cleanup-session ")", "echo 'no session' >&2; exit 1"}},
            "assertion `left == right` failed: cleanup-session empty should exit 0\n  left: "
            "1\n "
            "right: 0"),
      passes("resume_empty_correct", "native_session_resume_empty"),
      fails("resume_empty_exits_1", "native_session_resume_empty",
            {{R"("session-resume ")", "echo 'no session' >&2; exit 1"}},
            "assertion `left == right` failed: session-resume empty should exit 0\n  left: 1\n "
            "right: 0"),

      // native_session_resume_skip_worker
      passes("resume_skip_worker_correct", kResume),
      passes("resume_skip_worker_exits_1", kResume,
             {{R"("session-resume ")", "echo testbird; exit 1"}}),
      fails("resume_names_worker_too", kResume,
            {{R"("session-resume ")", R"(printf 'testbird\ntestbird-w1\n')"}},
            "session-resume should NOT include worker perch 'testbird-w1', got: "
            "testbird\ntestbird-w1\n"),
      // The worker's id holds "testbird": only the second test catches it.
      fails("resume_names_worker_only", kResume, {{R"("session-resume ")", "echo testbird-w1"}},
            "session-resume should NOT include worker perch 'testbird-w1', got: testbird-w1\n"),
      fails("resume_names_perch_on_stderr", kResume,
            {{R"("session-resume ")", "echo testbird >&2"}},
            "session-resume should include normal perch 'testbird', got: "),
  };
}

class LifecycleFaults : public testing::TestWithParam<FaultCase> {};

// Each row becomes a test of its own, so one wrong verdict neither hides nor stops the others.
TEST_P(LifecycleFaults, VerdictAndMessage) {
  expect_verdict(GetParam());
}

// googletest needs the generated names to be unique and made of letters, digits and underscores,
// so a new case's label should keep to that form.
INSTANTIATE_TEST_SUITE_P(Tools, LifecycleFaults, testing::ValuesIn(lifecycle_cases()),
                         FaultCaseLabel());

// Each check with the message of its first launch.
const std::vector<CheckLaunch> kLifecycleChecks = {
    {"native_setup", "failed to run nerb setup testid"},
    {"native_stop_nonexistent", "failed to run nerb stop nosuchid"},
    {"native_stop_all", "failed to run nerb stop --all"},
    {"native_list_empty", "failed to run nerb list"},
    {"native_cleanup_session_empty", "failed to run nerb cleanup-session"},
    {"native_session_resume_empty", "failed to run nerb session-resume"},
    {"native_session_resume_skip_worker", "failed to run nerb session-resume"},
};

// Here no script runs at all, so each check must fail at its first launch and name that command.
// The worker check names session-resume because it lays out its perches itself, without calling
// setup.
TEST(LifecycleChecks, MissingToolGivesLaunchFailure) {
  expect_launch_failures(kLifecycleChecks);
}

// The fake tools only imitate the commands; this shows that the same checks also accept the
// reference tool. Both tests share kLifecycleChecks, so a check added there is covered by each.
TEST(LifecycleChecks, PassAgainstReferenceTool) {
  expect_reference_passes(kLifecycleChecks);
}

}  // namespace
}  // namespace nerb::test
