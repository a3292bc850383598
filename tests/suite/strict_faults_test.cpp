// The strict profile against faulty tools that the agreed checks let through, against the
// reference tool and against a second tool written from the contract alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/utf8_lossy.h"
#include "strict/strict_text.h"
#include "tests/suite/expected_message.h"
#include "tests/suite/fake_tool.h"
#include "tests/suite/run_suite.h"
#include "tests/support/suite_process_posix.h"

namespace nerb::test {
namespace {

// The reference tool with one command line taken over by a fault: an arm that ends with
// `exit` replaces the tool, one that does not runs before it.
std::string faulty_reference(const ScriptArm& fault) {
  // The arm is chosen on the first two arguments joined by one space, so `"stop "*` takes `stop
  // solo` and `stop --all`, while `"session-resume ")` takes only a call with no second argument.
  // Pattern and body are pasted in unquoted and may be any shell text; the tool's path stands in
  // single quotes, so it must hold none itself. The closing `exec` turns the script into the
  // reference tool, which keeps the arguments, stdin and exit status as they would be without the
  // script. There is no `set -e`, so an arm ending in a false test still gets there.
  return "#!/bin/sh\nREF='" + reference_tool_path().string() + "'\ncase \"$1 $2\" in\n  " +
         fault.pattern + ")\n    " + fault.body + "\n    ;;\nesac\nexec \"$REF\" \"$@\"\n";
}

// No check is named here, so both profiles run in full, eight checks at a time. The faulty and the
// correct tools share these arguments, which is why both tests expect the same 39 verdicts.
const std::vector<std::string> kWholeStrictRun = {"--strict", "--test-threads", "8"};

// The rows are filled by position, and `label` and `check` are both strings: swapped, they would
// still compile.
struct StrictFault {
  // Ends up in the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest demands of parameter names.
  std::string label;
  std::string check;  // the one check that catches it
  // The pattern is matched against "$1 $2"; the body can use `$REF` to call the reference tool
  // itself.
  ScriptArm fault;
  // kAnyText is for the parts that differ from run to run, such as the process id that `draft-$$`
  // puts in a file name.
  std::string message;  // exact (kAnyText allowed)
};

// GoogleTest finds this through the namespace of StrictFault, so it has to stay beside the type.
// Without it a failing test would show its parameter as raw bytes.
void PrintTo(const StrictFault& fault, std::ostream* out) {
  *out << fault.check << " / " << fault.label;
}

// What poll hands out for a body, as the reference tool writes it, in a failure message.
std::string handed_out(const std::string& body, const std::string& sender) {
  // A newline is added only where the body lacks one: "abc" and "abc\n" both give
  // "abc\n__REPLY_TO__:x\n", and an empty body gives "\n__REPLY_TO__:x\n". The empty wake-up in
  // the deferred_wakes_late message has that last form.
  std::string text = body;
  if (text.empty() || text.back() != '\n') text += '\n';
  // Decoding comes last, over the whole text, because a body cut by bytes can end inside a
  // multi-byte character. The bytes left over are then judged together with the newline that
  // follows them.
  return platform::decode_utf8_lossy(text + "__REPLY_TO__:" + sender + "\n");
}

std::string non_ascii_as_question_marks(std::string text) {
  // The cast matters where plain char is signed: the byte 0xC3 would then be -61 and never reach
  // 0x80.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
  return text;
}

// Each arm is kept narrow so that one check alone sees it. `[ "$2" = --all ] ||` keeps a fault in
// stopping one perch away from `stop --all`; `$# -eq 3` picks the calls that name the sender and
// `$# -eq 2` those that leave it to be resolved; a test for `$QOR_HOME/nerbery/$2` tells
// registered perches from unknown ones. Poll arms look for " --setup " in " $* ", padded so that
// it matches as a whole word in any place, and leave those calls alone. Widening a guard can make
// a second check fail, which the test reports.
std::vector<StrictFault> strict_faults() {
  // The messages of the cut and the replaced body are worked out from this text, so they follow it
  // when it changes. It has to keep more than one line, more than 4096 bytes and some non-ASCII
  // bytes, or the three body faults would alter nothing and go uncaught. Its first line is also
  // spelled out in the body_first_line_only row.
  const std::string body = strict::long_message_body();
  // Stops just before the command's name: the two faults in `deliver` go on with "deliver" and the
  // one in `send` with "send", so the message also shows which route spoiled the body.
  const std::string body_lead = "poll bodybird should hand out the body of the ";
  // A message ending in "got: " expects empty output after it. The send_takes_the_lone_perch row
  // needs the `sh` delimiter because its script contains `)"`, which would end a plain raw string.
  // An arm that has read stdin itself hands the reference tool /dev/null instead. In
  // deliver_to_missing_held_for_later the held file has the sender on its first line and the body
  // below: `read` takes that line and `deliver` reads the rest. The late sender in
  // deferred_wakes_late gives up its inherited streams, so it does not hold the caller's pipes
  // open for 2.5 s.
  return {
      {"stop_unknown_says_not_stopped",
       "strict_stop_unknown_exact_tag",
       {R"("stop "*)",
        R"(if [ "$2" != --all ] && [ ! -d "$QOR_HOME/nerbery/$2" ]; then echo "NOT_STOPPED:$2" >&2; exit 1; fi)"},
       "stop nosuchid stderr should hold the tag 'STOPPED:nosuchid' on its own, got: "
       "NOT_STOPPED:nosuchid\n"},
      {"stop_unknown_registers_it",
       "strict_stop_unknown_exact_tag",
       {R"("stop "*)",
        R"([ "$2" = --all ] || [ -d "$QOR_HOME/nerbery/$2" ] || "$REF" setup "$2" >/dev/null 2>&1)"},
       "stop nosuchid should change nothing in the perch registry, but added: nerbery/nosuchid/, "
       "nerbery/nosuchid/inbox/, nerbery/nosuchid/info.json"},
      {"stop_unknown_leaves_a_folder",
       "strict_stop_unknown_exact_tag",
       {R"("stop "*)",
        R"([ "$2" = --all ] || [ -d "$QOR_HOME/nerbery/$2" ] || mkdir -p "$QOR_HOME/nerbery/$2")"},
       "stop nosuchid should change nothing in the perch registry, but added: nerbery/nosuchid/"},
      {"stop_one_stops_nothing",
       "strict_stop_takes_perch_offline",
       {R"("stop "*)", R"([ "$2" = --all ] || { echo "STOPPED:$2" >&2; exit 0; })"},
       "list after stop solo should show no online perch on stdout, got: solo\tlistener\t-\n"},
      {"stop_all_stops_nothing",
       "strict_stop_all_takes_every_perch_offline",
       {R"("stop --all")", R"(echo "STOPPED:all" >&2; exit 0)"},
       "list after stop --all should show no online perch on stdout, got: east\tlistener\t-\n"
       "north\tlistener\t-\nsouth\tlistener\t-\n"},
      {"cleanup_removes_every_session",
       "strict_cleanup_session_keeps_other_sessions",
       {R"("cleanup-session ")", R"(rm -rf "$QOR_HOME/nerbery"; echo "cleaned up" >&2; exit 0)"},
       "cleanup-session of another session should leave perch 'keepbird' for session-resume, "
       "got: "},
      {"resume_stops_at_first_worker",
       "strict_session_resume_names_every_normal_perch",
       {R"("session-resume ")",
        R"(for p in "$QOR_HOME"/nerbery/*; do id=${p##*/}; case "$id" in *-w1) break ;; esac; echo "$id"; done; exit 0)"},
       "session-resume should name normal perch 'beta', got: alpha\n"},
      {"data_root_is_home_qor",
       "strict_qor_home_is_the_data_root",
       {"*", R"(QOR_HOME="$HOME/.qor"; export QOR_HOME)"},
       "setup rootbird should make its ready marker under QOR_HOME, at "
       "strict-data-root/nerbery/rootbird/ready"},
      {"send_takes_the_lone_perch",
       "strict_resolution_ignores_a_lone_perch",
       {R"("send "*)",
        R"sh(lone=$(ls "$QOR_HOME/nerbery" 2>/dev/null); if [ $# -eq 2 ] && [ -n "$lone" ] && [ "$(echo "$lone" | wc -l)" -eq 1 ]; then exec "$REF" send "$2" "$lone"; fi)sh"},
       "assertion `left == right` failed: send lonebird with lonebird as the only perch should "
       "exit 1 when resolution fails\n  left: 0\n right: 1"},
      {"unresolved_deliver_still_stored",
       "strict_resolution_ignores_a_lone_perch",
       {R"("deliver "*)",
        R"(if [ $# -eq 2 ] && [ -d "$QOR_HOME/nerbery/$2" ]; then "$REF" deliver "$2" unknown >/dev/null 2>&1; echo "Could not determine your perch; try nerb send $2 FROM" >&2; exit 1; fi)"},
       "poll lonebird should hand out no message whose sender could not be resolved, got stdout: "
       "strict unresolved deliver\n__REPLY_TO__:unknown\nstrict witness message\n"
       "__REPLY_TO__:witness\n"},
      {"deliver_into_sender_inbox",
       "strict_deliver_reaches_target_not_sender",
       {R"("deliver "*)",
        R"(if [ $# -eq 3 ] && [ -d "$QOR_HOME/nerbery/$3" ]; then "$REF" deliver "$3" "$3" 2>/dev/null && echo "SENT:$2" >&2; exit $?; fi)"},
       "poll inbound should hand out the message delivered to inbound, got stdout: strict "
       "wake-up\n__REPLY_TO__:outbound\n"},
      {"deliver_creates_missing_target",
       "strict_deliver_missing_among_registered",
       {R"("deliver "*)",
        R"(if [ -d "$QOR_HOME/nerbery" ] && [ ! -d "$QOR_HOME/nerbery/$2" ]; then "$REF" setup "$2" >/dev/null 2>&1; fi)"},
       "assertion `left == right` failed: deliver to absent should exit 1 while only absentee is "
       "registered\n  left: 0\n right: 1"},
      {"reply_into_own_inbox",
       "strict_reply_reaches_the_asker",
       {R"("reply "*)",
        R"(if [ $# -eq 3 ]; then "$REF" deliver "$3" "$3" >/dev/null 2>&1 && echo "REPLIED:$2" >&2; exit 0; fi)"},
       "poll asker should hand out the answer that reply reported as REPLIED, got stdout: strict "
       "wake-up\n__REPLY_TO__:answerer\n"},
      {"reply_names_the_asker_as_sender",
       "strict_reply_reaches_the_asker",
       {R"("reply "*)",
        R"(if [ $# -eq 3 ]; then "$REF" deliver "$2" "$2" >/dev/null 2>&1 && echo "REPLIED:$2" >&2; exit 0; fi)"},
       "poll asker should name answerer as the sender of the answer, got stdout: strict "
       "answer\n__REPLY_TO__:asker\n"},
      {"body_first_line_only",
       "strict_message_body_arrives_byte_for_byte",
       {R"("deliver "*)", R"(head -n 1 | "$REF" "$@"; exit $?)"},
       body_lead + "deliver byte for byte, got stdout: strict body, first line\n"
                   "__REPLY_TO__:bodysender\n"},
      {"body_cut_at_4096_bytes",
       "strict_message_body_arrives_byte_for_byte",
       {R"("deliver "*)", R"(head -c 4096 | "$REF" "$@"; exit $?)"},
       body_lead +
           "deliver byte for byte, got stdout: " + handed_out(body.substr(0, 4096), "bodysender")},
      {"body_non_ascii_replaced",
       "strict_message_body_arrives_byte_for_byte",
       {R"("send "*)", R"(tr '\200-\377' '?' | "$REF" "$@"; exit $?)"},
       body_lead + "send byte for byte, got stdout: " +
           handed_out(non_ascii_as_question_marks(body), "bodysender")},
      {"poll_once_exits_1",
       "strict_poll_hands_each_message_out_once",
       {R"("poll "*)", R"(case " $* " in *" --setup "*) ;; *) "$REF" "$@"; exit 1 ;; esac)"},
       "assertion `left == right` failed: first poll oncebird --once should exit 0 once it "
       "handed out\n  left: 1\n right: 0"},
      {"poll_hands_out_again",
       "strict_poll_hands_each_message_out_once",
       {R"("poll "*)",
        R"(case " $* " in *" --setup "*) ;; *) old="$QOR_HOME/handed.$2"; [ -f "$old" ] && cat "$old"; "$REF" "$@" | tee -a "$old"; exit 0 ;; esac)"},
       "second poll oncebird should not hand out the first message again, got stdout: strict "
       "first message\n__REPLY_TO__:firstsender\nstrict second message\n"
       "__REPLY_TO__:secondsender\n"},
      // Queued as it should be, but a normal message follows 2.5 s later by itself.
      {"deferred_wakes_late",
       "strict_deferred_waits_for_normal_send",
       {R"("send "*)",
        R"(if [ "$4" = --deferred ]; then "$REF" "$@" || exit; ( sleep 2.5; [ -d "$QOR_HOME/nerbery/$2" ] && printf '' | "$REF" send "$2" "$3" ) </dev/null >/dev/null 2>&1 & exit 0; fi)"},
       "poll dozer ended having handed out the deferred message but not the normal one, got "
       "stdout: STRICT_DEFERRED\n__REPLY_TO__:nudger\n\n__REPLY_TO__:nudger\n"},
      {"deliver_to_missing_makes_its_folder",
       "strict_refusals_leave_no_perch_and_no_message",
       {R"("deliver "*)",
        R"([ $# -eq 3 ] && [ ! -d "$QOR_HOME/nerbery/$2" ] && mkdir -p "$QOR_HOME/nerbery/$2")"},
       "deliver ghost fromid, never set up, should change nothing in the perch registry, but "
       "added: nerbery/ghost/"},
      // Kept beside the registry, and delivered once the target is set up.
      {"deliver_to_missing_held_for_later",
       "strict_refusals_leave_no_perch_and_no_message",
       {R"("deliver "*|"setup "*)",
        R"(held="$QOR_HOME/held-$2"
    if [ "$1" = deliver ] && [ $# -eq 3 ] && [ ! -d "$QOR_HOME/nerbery/$2" ]; then mkdir -p "$QOR_HOME" && { echo "$3"; cat; } >"$held"; exec "$REF" "$@" </dev/null; fi
    if [ "$1" = setup ] && [ -f "$held" ]; then "$REF" "$@" || exit; { read -r from; "$REF" deliver "$2" "$from"; } <"$held" >/dev/null 2>&1; rm -f "$held"; exit 0; fi)"},
       "poll ghost should hand out no message that was refused before it was set up, got stdout: "
       "strict refused deliver\n__REPLY_TO__:fromid\n"
       "strict witness message\n__REPLY_TO__:witness\n"},
      {"unresolved_send_makes_target_inbox",
       "strict_refusals_leave_no_perch_and_no_message",
       {R"("send "*)", R"([ $# -eq 2 ] && mkdir -p "$QOR_HOME/nerbery/$2/inbox")"},
       "send ghost without an identity should change nothing in the perch registry, but added: "
       "nerbery/ghost/, nerbery/ghost/inbox/"},
      {"unresolved_reboot_refreshes_every_perch",
       "strict_resolution_refusals_leave_perches_untouched",
       {R"("reboot "*)",
        R"(if [ $# -eq 1 ] && [ -z "$NERB_SESSION_ID" ]; then for p in "$QOR_HOME"/nerbery/*; do [ -d "$p" ] && "$REF" reboot "${p##*/}" >/dev/null 2>&1; done; fi)"},
       "reboot without an identity should change nothing in the perch registry, but changed: "
       "nerbery/keeper/info.json, nerbery/other/info.json"},
      {"unresolved_send_leaves_a_draft",
       "strict_resolution_refusals_leave_perches_untouched",
       {R"("send "*)",
        R"(if [ $# -eq 2 ] && [ -d "$QOR_HOME/nerbery/$2/inbox" ]; then cat >"$QOR_HOME/nerbery/$2/inbox/draft-$$"; exec "$REF" "$@" </dev/null; fi)"},
       "send keeper without an identity should change nothing in the perch registry, but added: "
       "nerbery/keeper/inbox/draft-" +
           std::string(kAnyText)},
      {"commune_ignores_its_id",
       "strict_explicit_ids_are_the_ones_acted_on",
       {R"("live commune")", R"(exec "$REF" live commune)"},
       "live commune communer names its perch, so it should not fail to resolve it, got: " +
           std::string(kAnyText) + "\n"},
      {"deliver_sender_from_session",
       "strict_explicit_ids_are_the_ones_acted_on",
       {R"("deliver "*)",
        R"([ $# -eq 3 ] && [ -n "$NERB_SESSION_ID" ] && exec "$REF" deliver "$2")"},
       "poll hearer should name explicitfrom, not the session's sessionbird, as the sender of the "
       "deliver, got stdout: strict explicit deliver\n__REPLY_TO__:sessionbird\n"},
      {"send_sender_from_session",
       "strict_explicit_ids_are_the_ones_acted_on",
       {R"("send "*)", R"([ $# -eq 3 ] && [ -n "$NERB_SESSION_ID" ] && exec "$REF" send "$2")"},
       "poll hearer should name explicitfrom, not the session's sessionbird, as the sender of the "
       "send, got stdout: strict explicit send\n__REPLY_TO__:sessionbird\n"},
      {"reply_as_the_session_perch",
       "strict_explicit_ids_are_the_ones_acted_on",
       {R"("reply "*)", R"([ $# -eq 3 ] && [ -n "$NERB_SESSION_ID" ] && exec "$REF" reply "$2")"},
       "the answer of reply asker replier should not come from sessionbird, the session's perch, "
       "got stdout: strict explicit answer\n__REPLY_TO__:sessionbird\nstrict wake-up\n"
       "__REPLY_TO__:waker\n"},
      {"stop_one_stops_all",
       "strict_stop_leaves_other_perches_online",
       {R"("stop "*)",
        R"(if [ "$2" != --all ] && [ -d "$QOR_HOME/nerbery/$2" ]; then "$REF" stop --all >/dev/null 2>&1; echo "STOPPED:$2" >&2; exit 0; fi)"},
       "list after stop goner should still show keepon online, got: "},
      {"stop_unknown_stops_all",
       "strict_stop_leaves_other_perches_online",
       {R"("stop "*)",
        R"([ "$2" != --all ] && [ ! -d "$QOR_HOME/nerbery/$2" ] && "$REF" stop --all >/dev/null 2>&1)"},
       "list after stop ghost should still show keepon online, got: "},
  };
}

// Names each test after its row; without it GoogleTest would number them, and the numbers would
// shift whenever a row is inserted. The call is a template so that it takes whatever
// parameter-info type GoogleTest passes.
struct StrictFaultLabel {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param.label;
  }
};

// Holds no state: it only ties the parameter type to the tests, so each row is a test of its own
// with its own suite run.
class StrictFaults : public testing::TestWithParam<StrictFault> {};

// The whole suite, the agreed checks and the strict ones, runs against the faulty tool:
// every check passes it but one, which fails with its exact message.
TEST_P(StrictFaults, OnlyItsCheckCatchesIt) {
  const StrictFault& fault = GetParam();
  const SuiteRun run = run_suite_against(faulty_reference(fault.fault), kWholeStrictRun);
  // 39 is the 22 agreed checks plus the 17 strict ones. The count is asserted first because the
  // loop below sees only verdicts that exist, so a check that never ran would otherwise go
  // unnoticed. A check added to either profile changes this number and those in the StrictProfile
  // tests.
  ASSERT_EQ(run.verdicts.size(), 39u) << run.raw_output;
  for (const auto& [name, verdict] : run.verdicts) {
    // The check meant to fail is judged after the loop, on its message as well as its verdict.
    if (name == fault.check) continue;
    EXPECT_TRUE(verdict.passed) << name << " failed with: " << verdict.message;
  }
  // A row whose check name matches no verdict ends the test at the assertion below, before the end
  // iterator could be read.
  const auto caught = run.verdicts.find(fault.check);
  ASSERT_NE(caught, run.verdicts.end()) << run.raw_output;
  EXPECT_FALSE(caught->second.passed) << "passed; suite output:\n" << run.raw_output;
  // Compared through message_matches because the expected text may hold kAnyText. On a mismatch
  // both texts are printed with tabs and newlines escaped, since many of these messages differ
  // only there.
  EXPECT_TRUE(message_matches(caught->second.message, fault.message))
      << "message:  " << testing::PrintToString(caught->second.message)
      << "\nexpected: " << testing::PrintToString(fault.message);
}

// Gives names such as Tools/StrictFaults.OnlyItsCheckCatchesIt/stop_one_stops_all, which a test
// filter can pick to run a single fault.
INSTANTIATE_TEST_SUITE_P(Tools, StrictFaults, testing::ValuesIn(strict_faults()),
                         StrictFaultLabel());

// Tells the profiles apart by the "strict_" prefix alone, so a strict check has to carry it to be
// counted here.
std::vector<std::string> strict_names(const SuiteRun& run) {
  std::vector<std::string> names;
  for (const auto& [name, verdict] : run.verdicts) {
    if (name.starts_with("strict_")) names.push_back(name);
  }
  return names;
}

// Both correct tools pass every check, the strict ones included, several times over.
TEST(StrictProfile, CorrectToolsPassEveryCheck) {
  // The second tool shows that the checks ask for no more than the contract: one that leaned on a
  // habit of the reference tool would fail here.
  const std::filesystem::path tools[] = {reference_tool_path(),
                                         std::filesystem::path(NERB_INDEPENDENT_TOOL_PATH)};
  for (const auto& tool : tools) {
    // Two rounds for each tool make four whole runs, which gives a check that fails only now and
    // then under eight threads more chances to show itself.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(tool.string() + ", round " + std::to_string(round));
      const SuiteRun run = run_suite_with_tool(tool, kWholeStrictRun);
      // These are expectations, not assertions, so that after a bad exit code or count the loop
      // below still names each failed check with its message.
      EXPECT_EQ(run.exit_code, 0) << run.raw_output;
      EXPECT_EQ(run.verdicts.size(), 39u) << run.raw_output;
      // With 39 verdicts in all, 17 strict names leave the 22 that the default run has.
      EXPECT_EQ(strict_names(run).size(), 17u) << run.raw_output;
      for (const auto& [name, verdict] : run.verdicts) {
        EXPECT_TRUE(verdict.passed) << name << " failed with: " << verdict.message;
      }
    }
  }
}

// Without --strict the run is the agreed one: the 22 checks and nothing more.
TEST(StrictProfile, DefaultRunIsTheAgreedTwentyTwo) {
  // The same thread count as the strict runs, so the missing `--strict` is the only difference in
  // the arguments.
  const SuiteRun run = run_suite_with_tool(reference_tool_path(), {"--test-threads", "8"});
  EXPECT_EQ(run.exit_code, 0) << run.raw_output;
  EXPECT_EQ(run.verdicts.size(), 22u) << run.raw_output;
  // Needed beside the count: 22 verdicts could still include a strict check standing in for an
  // agreed one.
  EXPECT_TRUE(strict_names(run).empty()) << run.raw_output;
}

}  // namespace
}  // namespace nerb::test
