// The resolution-failure and live-command checks against fake tools, each with one fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/suite/expected_message.h"
#include "tests/suite/fake_tool.h"
#include "tests/suite/fault_case.h"
#include "tests/suite/run_suite.h"

namespace nerb::test {
namespace {

// With an empty live-agent registry only NERB_SESSION_ID could name the caller, so a judged
// launch that still has it is rejected. Setup notes the session it saw; the launches that
// come after it compare that with NERB_TEST_OUTER_SESSION, the value the suite ran with.
// Every judged launch also checks its argument count and its standard input, byte for byte.
constexpr const char* kIdentityPrelude = R"sh(argc=$#
reject() { echo "Usage: nerb $*" >&2; exit 2; }
unresolved() { echo "error: Could not determine your perch.$1" >&2; exit 1; }
args() { [ "$argc" -eq "$1" ] || reject "(expected $1 arguments, got $argc)"; }
input() { cat > "$HOME/input"; printf "$1" | cmp -s - "$HOME/input" || reject "(unexpected input)"; }
setup_session() {
  [ "$(cat "$HOME/setup-session")" = "${NERB_TEST_OUTER_SESSION-none}" ] || reject "(setup saw another session)"
}
case "$1" in
  setup|stop) ;;
  *) [ -z "${NERB_SESSION_ID+set}" ] || reject "(session $NERB_SESSION_ID inherited)" ;;
esac)sh";

// The arms of a correct tool. The quotes around a pattern are part of the shell text, and a star
// outside them stays a wildcard, so "setup "* takes any name. The pattern "reboot " ends in a
// space because $2 is empty when the command has one argument. The "live commune" arm serves two
// checks: the third argument "hello" leaves the caller unresolved, while "communer" names a perch
// that setup must have made ready. Wrong arguments, input or session end in exit code 2, which
// differs from the expected resolution failure's 1.
const std::vector<ScriptArm> kIdentityBase = {
    {R"("setup "*)",
     R"(mkdir -p "$QOR_HOME/nerbery/$2/inbox" && : > "$QOR_HOME/nerbery/$2/ready" && echo "READY:$2" >&2
    printf '%s' "${NERB_SESSION_ID-none}" > "$HOME/setup-session")"},
    {R"("stop "*)", R"(echo "STOPPED:$2" >&2)"},
    {R"("deliver targetid")",
     R"(args 2; input 'test message\n'; setup_session
    [ -f "$QOR_HOME/nerbery/targetid/ready" ] || { echo NO_PERCH:targetid >&2; exit 1; }
    unresolved " Name the sender, or use nerb send.")"},
    {R"("reply sometarget")", R"(args 2; input 'reply body\n'; unresolved)"},
    {R"("send sometarget")", R"(args 2; input 'send body\n'; unresolved)"},
    {R"("reboot ")", R"(args 1; input ''; unresolved)"},
    {R"("live psyche-download")", R"(args 2; input ''; unresolved)"},
    {R"("live signoff")", R"(args 3; [ "$3" = true ] || reject; input ''; unresolved)"},
    {R"("live commune")", R"(args 3
    case "$3" in
      hello) input 'world'; unresolved ;;
      communer) input 'my commune message'; setup_session
        [ -f "$QOR_HOME/nerbery/communer/ready" ] || { echo NO_PERCH:communer >&2; exit 1; }
        echo COMMUNED:communer >&2 ;;
      *) reject ;;
    esac)"},
};

// A fault replaces the whole arm, including its args, input and setup_session calls, so a faulty
// arm does not judge those. The prelude still runs before the case statement, so an inherited
// NERB_SESSION_ID is rejected with exit code 2 even when the command's arm is a fault. Without
// faults the result is the correct tool.
std::string identity_tool(const std::vector<ScriptArm>& faults = {}) {
  return case_script(kIdentityPrelude, kIdentityBase, faults);
}

// A case may pass with faults too: they then show an answer that the check has to tolerate.
FaultCase passes(std::string label, std::string check, std::vector<ScriptArm> faults = {}) {
  return {std::move(label), std::move(check), identity_tool(faults), true, "", {}};
}

// The message is compared with the check's whole failure message, so it must include any tool
// output that the check quotes, down to the final newline that echo adds.
FaultCase fails(std::string label, std::string check, std::vector<ScriptArm> faults,
                std::string message) {
  return {std::move(label), std::move(check), identity_tool(faults), false, std::move(message), {}};
}

// Builds the failure text of an equality assertion whose expected exit code is fixed at 1. For an
// actual code of 2 the message is followed by the lines "  left: 2" and " right: 1"; the differing
// indents line up the colons and are part of the compared text.
std::string exit_message(const std::string& message, int actual) {
  return "assertion `left == right` failed: " + message + "\n  left: " + std::to_string(actual) +
         "\n right: 1";
}

// These are the names under which the suite runs the checks. session_cases also builds test labels
// from them, so they must keep to letters, digits and underscores.
const std::string kDeliver = "native_deliver_without_from_arg_resolution_error";
const std::string kReply = "native_reply_without_my_id_resolution_error";
const std::string kSend = "native_send_without_from_resolution_error";
const std::string kReboot = "native_reboot_without_id_resolution_error";
const std::string kCommune = "native_live_commune_without_self_id_resolution_error";
const std::string kCommuneExplicit = "native_live_commune_with_explicit_id";
const std::string kPsyche = "native_live_psyche_download_without_self_id_resolution_error";
const std::string kSignoff = "native_live_signoff_with_true_as_first_arg";

// Differs from kCommuneUsage in the case of one letter, which separates the two commune checks:
// the one without a self id fails on either spelling, the one with an explicit id accepts this
// one. The cat drains standard input first, so that the writer does not meet a closed pipe.
const ScriptArm kCommuneLowerCaseUsage = {R"("live commune")",
                                          "cat >/dev/null; echo 'usage: nerb live commune <to>' "
                                          ">&2; exit 2"};
const ScriptArm kCommuneUsage = {
    R"("live commune")", "cat >/dev/null; echo 'Usage: nerb live commune <to>' >&2; exit 2"};

// Each check starts with the correct tool, followed by variations that change its answer. A
// fault's pattern must match the same command line as the base arm, or the correct arm answers
// instead. The expected texts also pin which stream is read: reply_error_on_stdout prints the
// right words to standard output, so the message ends in "got: " with nothing after it. Some
// variations pass on purpose: commune_exits_0 shows that its check does not insist on exit code 1,
// and reboot_error_among_invalid_utf8 puts bytes that are not UTF-8 around the expected text.
std::vector<FaultCase> identity_cases() {
  return {
      // native_deliver_without_from_arg_resolution_error
      passes("deliver_correct", kDeliver),
      fails("deliver_exits_0", kDeliver,
            {{R"("deliver targetid")", "cat >/dev/null; echo SENT:targetid >&2"}},
            exit_message("deliver without from should exit 1 when resolution fails", 0)),
      // Both texts are missing: the resolution error is looked for first.
      fails("deliver_unknown_sender", kDeliver,
            {{R"("deliver targetid")", "cat >/dev/null; echo 'unknown sender' >&2; exit 1"}},
            "deliver without from stderr should contain resolution error, got: unknown sender\n"),
      fails("deliver_hint_in_other_case", kDeliver,
            {{R"("deliver targetid")",
              "cat >/dev/null; echo 'Could not determine your perch. Try Nerb Send.' >&2; exit "
              "1"}},
            "error should contain command hint, got: Could not determine your perch. Try Nerb "
            "Send.\n"),

      // native_reply_without_my_id_resolution_error
      passes("reply_correct", kReply),
      fails("reply_error_on_stdout", kReply,
            {{R"("reply sometarget")",
              "cat >/dev/null; echo 'Could not determine your perch'; exit 1"}},
            "reply without my_id should show resolution error, got: "),
      fails("reply_reports_only_missing_target", kReply,
            {{R"("reply sometarget")", "cat >/dev/null; echo NO_PERCH:sometarget >&2; exit 1"}},
            "reply without my_id should show resolution error, got: NO_PERCH:sometarget\n"),

      // native_send_without_from_resolution_error
      passes("send_correct", kSend),
      fails("send_exits_2", kSend,
            {{R"("send sometarget")",
              "cat >/dev/null; echo 'Could not determine your perch' >&2; exit 2"}},
            exit_message("send without from should exit 1 when resolution fails", 2)),

      // native_reboot_without_id_resolution_error
      passes("reboot_correct", kReboot),
      passes(
          "reboot_error_among_invalid_utf8", kReboot,
          {{R"("reboot ")", R"(printf '\377Could not determine your perch\376\n' >&2; exit 1)"}}),
      fails("reboot_parser_rejects", kReboot,
            {{R"("reboot ")", "echo 'Usage: nerb reboot ID' >&2; exit 2"}},
            exit_message("reboot without id should exit 1 when resolution fails", 2)),

      // native_live_psyche_download_without_self_id_resolution_error
      passes("psyche_download_correct", kPsyche),
      passes("psyche_download_lower_case_usage_hint", kPsyche,
             {{R"("live psyche-download")",
               R"(printf 'Could not determine your perch\nusage: see nerb help\n' >&2; exit 1)"}}),
      fails("psyche_download_parser_rejects", kPsyche,
            {{R"("live psyche-download")", "echo 'Usage: nerb live COMMAND' >&2; exit 2"}},
            exit_message("psyche-download without self_id should exit 1 when resolution fails", 2)),
      fails(
          "psyche_download_usage_hint", kPsyche,
          {{R"("live psyche-download")",
            R"(printf 'Could not determine your perch\nUsage: nerb live psyche-download [SELF_ID]\n' >&2; exit 1)"}},
          "psyche-download without self_id should not show the argument parser's usage error, "
          "got: Could not determine your perch\nUsage: nerb live psyche-download [SELF_ID]\n"),

      // native_live_signoff_with_true_as_first_arg
      passes("signoff_correct", kSignoff),
      fails("signoff_parser_rejects_true", kSignoff,
            {{R"("live signoff")", "echo 'Usage: nerb live signoff [--force]' >&2; exit 2"}},
            exit_message("signoff true should exit 1 when resolution fails", 2)),
      fails("signoff_without_resolution", kSignoff,
            {{R"("live signoff")", "echo 'signed off' >&2; exit 1"}},
            "signoff true should attempt resolution and show error, got: signed off\n"),
      fails(
          "signoff_usage_hint", kSignoff,
          {{R"("live signoff")",
            R"(printf 'Could not determine your perch\nUsage: nerb live signoff [true]\n' >&2; exit 1)"}},
          "signoff true should not show the argument parser's usage error, got: Could not "
          "determine your perch\nUsage: nerb live signoff [true]\n"),

      // native_live_commune_without_self_id_resolution_error
      passes("commune_correct", kCommune),
      passes("commune_exits_0", kCommune,
             {{R"("live commune")", "cat >/dev/null; echo COMMUNED:hello >&2"}}),
      fails("commune_lower_case_usage", kCommune, {kCommuneLowerCaseUsage},
            "commune without self_id should not produce the argument parser's usage error, got: "
            "usage: nerb live commune <to>\n"),
      fails("commune_usage", kCommune, {kCommuneUsage},
            "commune without self_id should not produce the argument parser's usage error, got: "
            "Usage: nerb live commune <to>\n"),

      // native_live_commune_with_explicit_id
      passes("commune_explicit_correct", kCommuneExplicit),
      passes("commune_explicit_lower_case_usage", kCommuneExplicit, {kCommuneLowerCaseUsage}),
      fails("commune_explicit_usage", kCommuneExplicit, {kCommuneUsage},
            "commune with explicit id should not produce usage error, got: Usage: nerb live "
            "commune <to>\n"),
  };
}

// The suite itself runs inside a session: the judged launches must not see it, the setup
// launches before them must.
std::vector<FaultCase> session_cases() {
  // The two values must agree here. Setup writes the session it sees to a file, and setup_session
  // later compares that file with NERB_TEST_OUTER_SESSION. If the suite hid the session from setup
  // as well, the file would hold "none", the comparison with "outer-session" would fail and the
  // tool would exit with 2.
  const SuiteEnvironment in_session{
      {{"NERB_SESSION_ID", "outer-session"}, {"NERB_TEST_OUTER_SESSION", "outer-session"}}};
  std::vector<FaultCase> cases;
  // The list is kept by hand: a new check has to be added here as well as to identity_cases and
  // kIdentityChecks.
  for (const std::string& check :
       {kDeliver, kReply, kSend, kReboot, kCommune, kCommuneExplicit, kPsyche, kSignoff}) {
    // The tool has no fault, so a failure here comes from how the session reaches the launches.
    // The suffix is added to the check's name, which keeps the labels distinct.
    cases.push_back({check + "_in_session", check, identity_tool(), true, "", in_session});
  }
  // The fake tool tells sessions apart: setup saw "outer-session", not what deliver expects.
  const SuiteEnvironment mismatched{
      {{"NERB_SESSION_ID", "outer-session"}, {"NERB_TEST_OUTER_SESSION", "other-session"}}};
  // Deliver suits this case because its arm calls setup_session after a setup launch. The file
  // holds "outer-session", the comparison expects "other-session", and reject exits with 2, so the
  // check reports left 2 and right 1. This proves that the comparison can fail, without which the
  // passing cases above would say little.
  cases.push_back({"deliver_setup_session_differs", kDeliver, identity_tool(), false,
                   exit_message("deliver without from should exit 1 when resolution fails", 2),
                   mismatched});
  return cases;
}

// Needs no state of its own, since each parameter carries its script, environment and expected
// verdict.
class IdentityFaults : public testing::TestWithParam<FaultCase> {};

// One body serves passing and failing cases alike; expect_verdict chooses by the case's passes
// flag.
TEST_P(IdentityFaults, VerdictAndMessage) {
  expect_verdict(GetParam());
}

// The prefix and the label form the test's name, as in
// Tools/IdentityFaults.VerdictAndMessage/deliver_correct. GoogleTest requires labels to be unique
// within one instantiation.
INSTANTIATE_TEST_SUITE_P(Tools, IdentityFaults, testing::ValuesIn(identity_cases()),
                         FaultCaseLabel());
INSTANTIATE_TEST_SUITE_P(Session, IdentityFaults, testing::ValuesIn(session_cases()),
                         FaultCaseLabel());

// Each check with the message of its first launch.
const std::vector<CheckLaunch> kIdentityChecks = {
    {kDeliver, "setup failed"},
    {kReply, "reply without my_id failed"},
    {kSend, "send without from failed"},
    {kReboot, "reboot without id failed"},
    {kCommune, "commune without self_id failed"},
    {kCommuneExplicit, "setup failed"},
    {kPsyche, "psyche-download without self_id failed"},
    {kSignoff, "signoff true failed"},
};

// Deliver and the explicit commune check expect "setup failed" because setup is their first
// launch; the others fail at the judged command itself.
TEST(IdentityChecks, MissingToolGivesLaunchFailure) {
  expect_launch_failures(kIdentityChecks);
}

// Guards against checks that fit the fake scripts but not the real behaviour. The messages in the
// list are not used here.
TEST(IdentityChecks, PassAgainstReferenceTool) {
  expect_reference_passes(kIdentityChecks);
}

}  // namespace
}  // namespace nerb::test
