// The deliver, reply and poll checks against fake tools, each with one fault.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tests/suite/expected_message.h"
#include "tests/suite/fake_tool.h"
#include "tests/suite/fault_case.h"
#include "tests/suite/run_suite.h"

namespace nerb::test {
namespace {

// A perch's inbox holds at most one normal message ("msg") and one deferred one, each with
// its sender beside it; a receiver waits for a file to appear instead of being woken.
constexpr const char* kMessagingPrelude = R"sh(perch="$QOR_HOME/nerbery/$2"
# store NAME SENDER: the body from standard input, published whole.
store() {
  [ -d "$perch" ] || { echo "NO_PERCH:${perch##*/}" >&2; exit 1; }
  printf '%s' "$2" > "$perch/inbox/from.$1"
  cat > "$perch/inbox/.part" && mv "$perch/inbox/.part" "$perch/inbox/$1"
}
wait_for() { while [ ! -f "$perch/inbox/$1" ]; do sleep 0.05; done; }
# Every waiting message in the order it came, deferred ones first.
hand_out() {
  for m in deferred msg; do
    [ -f "$perch/inbox/$m" ] || continue
    cat "$perch/inbox/$m"; echo "__REPLY_TO__:$(cat "$perch/inbox/from.$m")"
  done
}
register() { mkdir -p "$perch/inbox" && echo "READY:${perch##*/}" >&2; }
open_perch() {
  if [ "$1" = --setup ]; then register; fi
  [ -d "$perch" ] || { echo "NO_PERCH:${perch##*/}" >&2; exit 1; }
})sh";

// The quotes belong to each shell pattern and keep its space inside one word; the star after them
// takes the rest. In the arms that store, `&&` lets the SENT tag out only once the message is in
// place, and `store` leaves the whole script with 1 when the perch is missing, so no tag follows.
// Reply builds its own path because `$perch` follows `$2`, here the sender being answered, while
// the message lies in the inbox of `$3`: "reply a b" prints REPLIED:a only if b's normal message
// came from a. Poll passes `$3` on because a shell function sees its own arguments, not the
// script's.
const std::vector<ScriptArm> kMessagingBase = {
    {R"("setup "*)", "register"},
    {R"("stop "*)", R"(echo "STOPPED:$2" >&2)"},
    {R"("deliver "*)", R"(store msg "$3" && echo "SENT:$2" >&2)"},
    {R"("send "*)",
     R"(if [ "$4" = --deferred ]; then store deferred "$3"; else store msg "$3"; fi && echo "SENT:$2" >&2)"},
    {R"("reply "*)", R"sh(from="$QOR_HOME/nerbery/$3/inbox/from.msg"
    if [ -f "$from" ] && [ "$(cat "$from")" = "$2" ]; then echo "REPLIED:$2" >&2
    else echo "NO_MESSAGES:$2" >&2; exit 1; fi)sh"},
    {R"("poll "*)", R"(open_perch "$3"; wait_for msg; hand_out)"},
};

// Without faults this gives the correct tool. A fault pattern such as "deliver recvr" also falls
// under the base's "deliver "*, and a shell `case` takes the first arm that matches, so a fault
// takes effect only if its arm stands ahead of the base one.
std::string messaging_tool(const std::vector<ScriptArm>& faults = {}) {
  return case_script(kMessagingPrelude, kMessagingBase, faults);
}

// A case whose check must pass, hence the empty message. With no faults it tries the correct tool;
// with faults it records a deviation the check tolerates, such as the direct delivery that exits 3
// but still prints its tag.
FaultCase passes(std::string label, std::string check, std::vector<ScriptArm> faults = {}) {
  return {std::move(label), std::move(check), messaging_tool(faults), true, "", {}};
}

// A case whose check must fail with the given text. Faults and message have no defaults, so a
// failing case cannot be written without saying what is broken and how it is reported.
FaultCase fails(std::string label, std::string check, std::vector<ScriptArm> faults,
                std::string message) {
  return {
      std::move(label), std::move(check), messaging_tool(faults), false, std::move(message), {}};
}

// kMessagingChecks copies this string during static initialisation, so it has to stay defined
// above that list: objects at namespace scope in one file are initialised in the order they are
// defined.
const std::string kDeferred = "deferred_send_does_not_wake_idle_poll";
// The inner quotes are shell syntax and must stay: unquoted, the space would split the pattern and
// the script would not parse. With no star after it, the pattern names this one perch and leaves
// other polls to the base arm.
const std::string kDeferredPoll = R"("poll parent")";

// The cases are grouped by check. Each group starts with the correct tool, so that a failure
// further down can be put down to the fault and not to the base script. A fault replaces the
// behaviour of one command and keeps the rest of it as right as it can, so that the check reaches
// the assertion meant.
std::vector<FaultCase> messaging_cases() {
  // Where an expected message ends in "got: ", the stream it quotes was empty:
  // deliver_tag_on_stdout just lacks the `>&2`, so stderr holds nothing. In
  // deferred_wakes_and_exits the receiver sees the deferred file, `hand_out` prints its body and
  // then the sender line, and the script ends with 0; the message therefore quotes
  // DEFERRED_NOTICE, __REPLY_TO__:notifier and exit code 0. The newline after DEFERRED_NOTICE
  // comes from the body itself, since `cat` adds none.
  return {
      // native_deliver
      passes("deliver_correct", "native_deliver"),
      fails("deliver_tag_on_stdout", "native_deliver",
            {{R"("deliver recvr")", R"(store msg "$3" && echo "SENT:$2")"}},
            "deliver stderr should contain 'SENT:recvr', got: "),
      // The tag is right as well: the exit code is judged first.
      fails("deliver_exits_2", "native_deliver",
            {{R"("deliver recvr")", R"(store msg "$3" && echo "SENT:$2" >&2; exit 2)"}},
            "assertion `left == right` failed: deliver should exit 0\n  left: 2\n right: 0"),

      // native_deliver_no_target
      passes("no_target_correct", "native_deliver_no_target"),
      fails("no_target_exits_0", "native_deliver_no_target",
            {{R"("deliver nosuchid")", "echo NO_PERCH:nosuchid >&2"}},
            "assertion `left == right` failed: deliver to nonexistent should exit 1\n  left: 0\n "
            "right: 1"),
      fails("no_target_in_other_words", "native_deliver_no_target",
            {{R"("deliver nosuchid")", "echo 'error: no perch named nosuchid' >&2; exit 1"}},
            "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: error: no perch "
            "named nosuchid\n"),

      // native_reply
      passes("reply_correct", "native_reply"),
      passes("reply_no_messages_exits_1", "native_reply",
             {{R"("reply target")", "echo NO_MESSAGES:target >&2; exit 1"}}),
      fails("reply_replied_without_colon", "native_reply",
            {{R"("reply target")", "echo 'REPLIED target' >&2"}},
            "reply stderr should contain REPLIED or NO_MESSAGES, got: REPLIED target\n"),
      fails("reply_no_messages_without_colon", "native_reply",
            {{R"("reply target")", "echo 'NO_MESSAGES for target' >&2; exit 1"}},
            "reply stderr should contain REPLIED or NO_MESSAGES, got: NO_MESSAGES for target\n"),

      // native_deliver_with_both_args_backward_compat
      passes("compat_correct", "native_deliver_with_both_args_backward_compat"),
      fails("compat_rejects_sender_operand", "native_deliver_with_both_args_backward_compat",
            {{R"("deliver recvbc")",
              R"([ -z "$3" ] || { echo "Usage: nerb deliver TARGET" >&2; exit 2; })"}},
            "assertion `left == right` failed: deliver with both args should exit 0\n  left: 2\n "
            "right: 0"),
      fails("compat_tag_names_sender", "native_deliver_with_both_args_backward_compat",
            {{R"("deliver recvbc")", R"(store msg "$3" && echo "SENT:$3" >&2)"}},
            "deliver with both args should succeed, got: SENT:frombc\n"),

      // native_poll_and_deliver
      passes("direct_correct", "native_poll_and_deliver"),
      passes("direct_delivery_exits_3_with_tag", "native_poll_and_deliver",
             {{R"("deliver p2ptest")", R"(store msg "$3"; echo SENT:p2ptest >&2; exit 3)"}}),
      passes("direct_receiver_exits_1", "native_poll_and_deliver",
             {{R"("poll p2ptest")", R"(open_perch "$3"; wait_for msg; hand_out; exit 1)"}}),
      fails("direct_delivery_without_tag", "native_poll_and_deliver",
            {{R"("deliver p2ptest")", R"(store msg "$3"; echo delivered >&2)"}},
            "deliver should confirm SENT:p2ptest, got: delivered\n"),
      fails("direct_message_on_stderr", "native_poll_and_deliver",
            {{R"("poll p2ptest")", R"(open_perch "$3"; wait_for msg; hand_out >&2)"}},
            "poll should have received the message, got stdout: "),

      // native_spool_fallback
      passes("spool_correct", "native_spool_fallback"),
      passes(
          "spool_reply_to_tag_only", "native_spool_fallback",
          {{R"("poll spooltest")",
            R"sh(open_perch; wait_for msg; echo "__REPLY_TO__:$(cat "$perch/inbox/from.msg")")sh"}}),
      fails("spool_delivery_exits_1", "native_spool_fallback",
            {{R"("deliver spooltest")", R"(store msg "$3"; echo SENT:spooltest >&2; exit 1)"}},
            "assertion `left == right` failed\n  left: 1\n right: 0"),
      fails("spool_not_read", "native_spool_fallback",
            {{R"("poll spooltest")", R"(open_perch; echo 'nothing waiting')"}},
            "poll should have received the spooled message, got stdout: nothing waiting\n"),

      // deferred_send_does_not_wake_idle_poll
      passes("deferred_correct", kDeferred),
      passes("deferred_crlf_line_ends", kDeferred,
             {{kDeferredPoll, R"(open_perch "$3"; wait_for msg; hand_out | sed 's/$/\r/')"}}),
      fails("deferred_send_exits_1", kDeferred,
            {{R"("send parent")", R"(echo "cannot defer" >&2; exit 1)"}},
            "assertion `left == right` failed: nerb send --deferred should exit 0; stderr: "
            "cannot defer\n\n  left: 1\n right: 0"),
      fails(
          "deferred_wakes_and_exits", kDeferred,
          {{kDeferredPoll,
            R"(open_perch "$3"; until [ -f "$perch/inbox/msg" ] || [ -f "$perch/inbox/deferred" ]; do sleep 0.05; done; hand_out)"}},
          "poll child exited early after deferred send (status: exit code: 0); stdout "
          "captured: DEFERRED_NOTICE\n__REPLY_TO__:notifier\n"),
      fails("deferred_wakes_and_stays", kDeferred,
            {{kDeferredPoll,
              R"(open_perch "$3"; wait_for deferred; cat "$perch/inbox/deferred"; wait_for msg)"}},
            "deferred send must not wake idle poll, but stdout contained DEFERRED_NOTICE: "
            "DEFERRED_NOTICE\n"),
      fails("deferred_exits_1_after_waking", kDeferred,
            {{kDeferredPoll, R"(open_perch "$3"; wait_for msg; hand_out; exit 1)"}},
            "poll should exit successfully; got: exit code: 1"),
      fails("deferred_not_drained", kDeferred,
            {{kDeferredPoll, R"(open_perch "$3"; wait_for msg; cat "$perch/inbox/msg")"}},
            "on wake, poll should drain all messages incl. deferred; got: REAL_MESSAGE\n"),
      // Capture stops at the first line that is not UTF-8: the messages after it are unseen.
      // All is written at once, so the receiver is done before the reader closes its pipe.
      fails(
          "deferred_invalid_utf8_first", kDeferred,
          {{kDeferredPoll,
            R"(open_perch "$3"; wait_for msg; { printf '\377\n'; hand_out; } > "$perch/out"; cat "$perch/out")"}},
          "poll must deliver REAL_MESSAGE on normal send; got: "),
  };
}

class MessagingFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(MessagingFaults, VerdictAndMessage) {
  expect_verdict(GetParam());
}

// The label becomes part of the test's name, and GoogleTest accepts only letters, digits and
// underscores there and refuses duplicates. A new case needs a label that keeps to this.
INSTANTIATE_TEST_SUITE_P(Tools, MessagingFaults, testing::ValuesIn(messaging_cases()),
                         FaultCaseLabel());

// A receiver that is never woken: reported with what it printed, and ended by the check
// itself rather than left for the harness to clean up.
TEST(MessagingChecks, DeferredCheckEndsAReceiverThatNeverWakes) {
  // The pid file lies in a folder owned by this test, so it can still be read after the check has
  // finished.
  const platform::TempDir dir = platform::TempDir::create("nerb-never-wakes-");
  const std::string pid_file = (dir.path() / "receiver.pid").string();
  // `$$` is the pid of the shell that goes on to loop, so the recorded process is the receiver
  // itself. The loop does not look at the inbox, so neither the deferred nor the normal send can
  // end it. The path stands between single quotes in the script and must not contain one.
  const std::string script = messaging_tool(
      {{kDeferredPoll, R"(open_perch "$3"; echo $$ > ')" + pid_file +
                           R"('; printf 'idle\r\n'; while :; do sleep 0.05; done)"}});

  const CheckVerdict verdict = run_check_against(kDeferred, script);
  EXPECT_FALSE(verdict.passed) << verdict.raw_output;
  // The receiver printed "idle" with a carriage return and a newline; the message shows the
  // newline alone, so this also pins down that captured lines lose their carriage return.
  EXPECT_EQ(verdict.message, "normal send did not wake poll within 2 s; captured stdout: idle\n");
  EXPECT_EQ(verdict.raw_output.find("left running"), std::string::npos) << verdict.raw_output;

  std::string pid;
  std::ifstream(pid_file) >> pid;
  // If the receiver never wrote its pid, the string stays empty. The test has to stop here,
  // because `kill -0` without a pid fails too, and the last expectation would then pass without
  // having looked at a process.
  ASSERT_FALSE(pid.empty()) << "the fake receiver never started";
  // Signal 0 delivers nothing and merely reports whether the pid exists, so a non-zero exit means
  // the receiver is gone. A process that has ended but has not been collected still counts as
  // existing.
  const platform::ProcessOutput probe = platform::run_to_completion(
      {"/bin/sh", {"-c", "kill -0 " + pid}, {}, {}}, std::nullopt, nullptr);
  EXPECT_NE(probe.status.code, 0) << "receiver " << pid << " is still running";
}

// Each entry pairs a check with the text expected when the tool cannot be started. Both tests
// below use this list, so a check added here is covered by both.
const std::vector<CheckLaunch> kMessagingChecks = {
    {"native_deliver", "setup recvr failed"},
    {"native_deliver_no_target", "deliver_no_target failed"},
    // Its setups have no message of their own: the frame's bare report.
    {"native_reply", "could not run the tool"},
    {"native_deliver_with_both_args_backward_compat", "setup failed"},
    {"native_poll_and_deliver", "failed to spawn poll"},
    {"native_spool_fallback", "setup spooltest failed"},
    {kDeferred, "failed to spawn poll parent"},
};

TEST(MessagingChecks, MissingToolGivesLaunchFailure) {
  expect_launch_failures(kMessagingChecks);
}

// The counterpart of the fault cases: a check that became too strict would still catch the faults,
// but would fail here against the reference tool.
TEST(MessagingChecks, PassAgainstReferenceTool) {
  expect_reference_passes(kMessagingChecks);
}

}  // namespace
}  // namespace nerb::test
