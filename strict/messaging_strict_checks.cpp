// Strict checks of deliver, send, reply and poll: each message is followed to the perch
// where it must arrive and compared with what the receiver hands out.
#include <chrono>
#include <string>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/running_tool.h"
#include "frame/sandbox_home.h"
#include "frame/timing_watch.h"
#include "frame/tool_launch.h"
#include "strict/strict_text.h"

namespace nerb::strict {

using frame::cleanup_run;
using frame::create_sandbox_home;
using frame::new_tool_launch;
using frame::run_or_fail;
using frame::run_or_fail_bare;

namespace {

// How long a receiver is given to start waiting before a message is sent to it.
constexpr std::chrono::milliseconds kSettle{500};

// Only builds the launch. A caller starts it in the background when the message is still to come,
// or runs it to its end when one is already waiting.
frame::ToolLaunch poll_once(const frame::SandboxHome& home, const std::string& id) {
  frame::ToolLaunch launch = new_tool_launch(home);
  launch.arg("poll").arg(id).arg("--once");
  return launch;
}

// A message to `target` from `sender` with `body` on standard input.
frame::ToolLaunch message(const frame::SandboxHome& home, const char* command,
                          const std::string& target, const std::string& sender, std::string body) {
  // The target comes before the sender, so swapping the two would still build a valid command,
  // sent the wrong way. The launch is returned unrun, which lets a caller add options such as
  // --deferred.
  frame::ToolLaunch launch = new_tool_launch(home);
  launch.arg(command).arg(target).arg(sender).stdin_bytes(std::move(body));
  return launch;
}

// A second message, sent to end a receiver that is still waiting. It shares no judged text: it
// holds neither "strict routed message" nor "strict answer", so it cannot pass for the message
// under test.
constexpr const char* kWakeBody = "strict wake-up\n";

// Captured beside the check, so that the location given to make_check is this function's and not
// that of the list at the end.
constexpr auto strict_deliver_reaches_target_not_sender_at = harness::SourceLocation::current();
void strict_deliver_reaches_target_not_sender() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("inbound"));
  // The sender has a perch too, so a message routed the wrong way has a real inbox to land in.
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("outbound"));
  frame::contract(
      "deliver <target> <sender> puts the message in the target's inbox, not the sender's: the "
      "target's poll --once hands it out, then exits");
  // Started before the delivery and left running, so the message has to reach a receiver that is
  // already waiting.
  auto receiver =
      frame::direct_launch_or_fail(poll_once(home, "inbound"), "failed to spawn poll inbound");
  // Without this pause the delivery could come before poll is up, and the check would cover a
  // stored message instead.
  frame::wait_running(kSettle);
  const auto delivered =
      run_or_fail(message(home, "deliver", "inbound", "outbound", "strict routed message\n"),
                  "deliver to inbound failed");
  // Should the delivery have gone astray, this ends the receiver all the same.
  run_or_fail(message(home, "send", "inbound", "outbound", kWakeBody), "send to inbound failed");
  // Collected before anything is judged, so the receiver has ended by the time an expectation can
  // fail.
  const auto received = receiver.wait_with_output_or_fail("failed to wait for poll inbound");

  frame::expect_exit_code(delivered, 0, "deliver to inbound should exit 0");
  expect_tag(delivered.decoded_stderr(), "SENT:inbound",
             "deliver to inbound stderr should hold the tag 'SENT:inbound', got: ");
  // Asks only that the text is contained, so it does not matter whether the wake-up was handed out
  // in the same run.
  frame::expect_contains(received.decoded_stdout(), "strict routed message",
                         "poll inbound should hand out the message delivered to inbound, got "
                         "stdout: ");
  cleanup_run(new_tool_launch(home).arg("stop").arg("inbound"));
  cleanup_run(new_tool_launch(home).arg("stop").arg("outbound"));
}

constexpr auto strict_message_body_arrives_byte_for_byte_at = harness::SourceLocation::current();
void strict_message_body_arrives_byte_for_byte() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("bodybird"));
  frame::contract(
      "deliver and send carry a long multi-line UTF-8 body byte for byte: poll --once hands out "
      "exactly that body, with one __REPLY_TO__:<sender> line, then exits");
  // Built once and compared as sent: message() takes its body by value, so each round sends a copy
  // and this one stays whole.
  const std::string body = long_message_body();
  // Each round starts a receiver of its own, because poll --once ends after handing out.
  for (const char* command : {"deliver", "send"}) {
    const std::string what = std::string(command) + " to bodybird";
    auto receiver =
        frame::direct_launch_or_fail(poll_once(home, "bodybird"), "failed to spawn poll bodybird");
    frame::wait_running(kSettle);
    const auto sent =
        run_or_fail(message(home, command, "bodybird", "bodysender", body), what + " failed");
    frame::expect_exit_code(sent, 0, what + " should exit 0");
    // No wake-up is sent here, unlike in the check above. Its body and its sender line could end
    // up in the same output, which must hold exactly one body and one __REPLY_TO__ line.
    const auto received = receiver.wait_with_output_or_fail("failed to wait for poll bodybird");
    // The comparison also gets the sending run and the perch's folder under .qor/nerbery, beside
    // the receiver's output and the expected body.
    expect_body_on_stdout(received, body, sent,
                          "poll bodybird should hand out the body of the " + std::string(command) +
                              " byte for byte, got stdout: ",
                          home.path() / ".qor/nerbery/bodybird", "perch bodybird");
    expect_reply_to_only(received.decoded_stdout(), "bodysender",
                         "poll bodybird should name bodysender as the sender of the " +
                             std::string(command) + ", got stdout: ");
  }
  cleanup_run(new_tool_launch(home).arg("stop").arg("bodybird"));
}

constexpr auto strict_reply_reaches_the_asker_at = harness::SourceLocation::current();
void strict_reply_reaches_the_asker() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("asker"));
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("answerer"));
  // Must come before the reply, which answers the perch that last wrote to answerer. Nobody polls
  // answerer, so the question is still in its inbox when the reply runs.
  run_or_fail_bare(message(home, "deliver", "answerer", "asker", "strict question\n"));
  frame::contract(
      "reply <asker> <me> sends the answer to the perch that last wrote to me: when it says "
      "REPLIED:, the asker's poll hands out the answer; when NO_MESSAGES:, nothing");
  // The receiver is the asker this time, since the answer travels back the other way.
  auto receiver =
      frame::direct_launch_or_fail(poll_once(home, "asker"), "failed to spawn poll asker");
  frame::wait_running(kSettle);
  const auto replied = run_or_fail(message(home, "reply", "asker", "answerer", "strict answer\n"),
                                   "reply to asker failed");
  // Should the answer have gone astray, or not have been sent, this ends the receiver.
  run_or_fail(message(home, "send", "asker", "answerer", kWakeBody), "send to asker failed");
  const auto received = receiver.wait_with_output_or_fail("failed to wait for poll asker");

  // Which of the two outcomes the tool reports is its matter; the outcome must be true.
  const frame::DecodedText report = replied.decoded_stderr();
  const frame::DecodedText got = received.decoded_stdout();
  // The report chooses what poll must show. With "REPLIED:" the answer has to be in the output;
  // with "NO_MESSAGES:" it must not be. The wake-up lets the receiver end in both cases, and its
  // text cannot be taken for the answer.
  if (holds_tag(report, "REPLIED:")) {
    frame::expect_contains(got, "strict answer",
                           "poll asker should hand out the answer that reply reported as "
                           "REPLIED, got stdout: ");
    // The wake-up was sent as answerer too, so its sender line, if handed out in the same run,
    // names no other perch.
    expect_reply_to_only(got, "answerer",
                         "poll asker should name answerer as the sender of the answer, got "
                         "stdout: ");
  } else if (holds_tag(report, "NO_MESSAGES:")) {
    frame::expect_not_contains(got, "strict answer",
                               "reply reported NO_MESSAGES, yet poll asker handed out the "
                               "answer, got stdout: ");
  } else {
    // Neither tag was found by the branches above, so the outcome is passed in as false and this
    // reports the failure with both texts that would have done.
    frame::expect_text(report, {"REPLIED:", "NO_MESSAGES:"}, frame::Wanted::present, false,
                       "reply to asker stderr should hold REPLIED: or NO_MESSAGES:, got: ");
  }
  cleanup_run(new_tool_launch(home).arg("stop").arg("asker"));
  cleanup_run(new_tool_launch(home).arg("stop").arg("answerer"));
}

constexpr auto strict_poll_hands_each_message_out_once_at = harness::SourceLocation::current();
void strict_poll_hands_each_message_out_once() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("oncebird"));
  struct Round {
    // Goes into the failure texts only, to tell which round went wrong.
    const char* ordinal;
    const char* sender;
    // Kept without a line break. The break is added on delivery, while the searches below look for
    // the bare text.
    const char* body;
  };
  frame::contract(
      "poll --once hands out each waiting message once, exits 0, and a later poll does not hand it "
      "out again");
  // Senders and bodies differ between the rounds, so each mark in the output belongs to one
  // message.
  const Round rounds[] = {{"first", "firstsender", "strict first message"},
                          {"second", "secondsender", "strict second message"}};
  // Delivers first and polls afterwards, so no background receiver is needed. If the first poll
  // left its message in the inbox, the second poll would hand it out and be caught below.
  for (const Round& round : rounds) {
    const std::string ordinal = round.ordinal;
    const auto sent = run_or_fail(
        message(home, "deliver", "oncebird", round.sender, std::string(round.body) + "\n"),
        ordinal + " deliver to oncebird failed");
    frame::expect_exit_code(sent, 0, ordinal + " deliver to oncebird should exit 0");
    const auto polled = run_or_fail(poll_once(home, "oncebird"), ordinal + " poll oncebird failed");
    frame::expect_exit_code(polled, 0,
                            ordinal + " poll oncebird --once should exit 0 once it handed out");
    const frame::DecodedText got = polled.decoded_stdout();
    // Either mark will do here: the body, or the line naming the round's sender.
    frame::expect_contains_any(
        got, {round.body, std::string(kReplyTo) + round.sender},
        ordinal + " poll oncebird should hand out the " + ordinal + " message, got stdout: ");
    // Compares addresses to skip the first round, which works because `round` is a reference into
    // `rounds`. With a copy the addresses would differ, and round one would be told that "strict
    // first message" must not appear in its own output.
    if (&round != &rounds[0]) {
      // Stricter than the search above: neither the first body nor its sender line may show up.
      frame::expect_contains_none(
          got, {rounds[0].body, std::string(kReplyTo) + rounds[0].sender},
          ordinal + " poll oncebird should not hand out the first message again, got stdout: ");
    }
  }
  cleanup_run(new_tool_launch(home).arg("stop").arg("oncebird"));
}

constexpr auto strict_deferred_waits_for_normal_send_at = harness::SourceLocation::current();
void strict_deferred_waits_for_normal_send() {
  const auto home = create_sandbox_home();
  frame::contract(
      "a deferred message waits in the inbox until a normal send wakes the receiver, which then "
      "hands out both and exits");
  // No setup run comes first: --setup has poll register dozer itself.
  auto receiver = frame::direct_launch_or_fail(
      new_tool_launch(home).arg("poll").arg("dozer").arg("--setup").arg("--once"),
      "failed to spawn poll dozer");
  // Dozer does not exist until the poll has registered it, so a message sent too early could find
  // no perch. This wait is therefore given the perch as well as the time.
  frame::settle_watching_perch(home, "dozer", kSettle);
  frame::ToolLaunch deferred = message(home, "send", "dozer", "nudger", "STRICT_DEFERRED\n");
  // Added after target and sender; the body was already set by message().
  deferred.arg("--deferred");
  const auto queued = run_or_fail(deferred, "send --deferred to dozer failed");
  frame::expect_exit_code(queued, 0, "send --deferred to dozer should exit 0");
  // Twice the quiet period of the agreed check: a deferred message that wakes its receiver
  // late still wakes it before the normal send.
  frame::wait_running(std::chrono::milliseconds(3000));
  // The body shares no marker with the deferred one, so the output shows which of the two was
  // handed out.
  const auto sent = run_or_fail(message(home, "send", "dozer", "nudger", "STRICT_NORMAL\n"),
                                "send to dozer failed");
  frame::expect_exit_code(sent, 0, "send to dozer should exit 0");
  const auto received = receiver.wait_with_output_or_fail("failed to wait for poll dozer");
  const frame::DecodedText got = received.decoded_stdout();
  // This is how a receiver woken too early is found out: with --once it ends after handing out the
  // deferred message, so STRICT_NORMAL is missing from its output.
  if (!frame::contains(got, "STRICT_NORMAL")) {
    // What it handed out is said; when it ended against the normal send is noted beside it.
    frame::observe_end_against_start(received, sent);
    // Certain to fail, as the condition above already found the text missing. The deferred text
    // only selects the wording, which tells an early wake-up from a receiver that handed out
    // nothing.
    frame::expect_contains(got, "STRICT_NORMAL",
                           frame::contains(got, "STRICT_DEFERRED")
                               ? "poll dozer ended having handed out the deferred message but not "
                                 "the normal one, got stdout: "
                               : "poll dozer ended having handed out neither the normal message "
                                 "nor the deferred one, got stdout: ");
  }
  // Once the normal message is there, the deferred one must be too: a send that wakes the receiver
  // but leaves the earlier message behind fails here.
  frame::expect_contains(got, "STRICT_DEFERRED",
                         "poll dozer should hand out the deferred message with the normal one, "
                         "got stdout: ");
  cleanup_run(new_tool_launch(home).arg("stop").arg("dozer"));
}

constexpr auto strict_deliver_missing_among_registered_at = harness::SourceLocation::current();
void strict_deliver_missing_among_registered() {
  const auto home = create_sandbox_home();
  frame::contract(
      "deliver to an id that is not registered exits 1 with NO_PERCH:<id>, even when a registered "
      "perch's id begins with it");
  // Its id begins with the missing one's.
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("absentee"));
  // The same delivery is made twice. If the first, refused one left a perch named absent behind,
  // the second would no longer exit 1.
  for (const char* when : {"while only absentee is registered", "after a failed delivery"}) {
    const auto delivered =
        run_or_fail(message(home, "deliver", "absent", "fromid", "strict lost message\n"),
                    "deliver to absent failed");
    frame::expect_exit_code(delivered, 1, "deliver to absent should exit 1 " + std::string(when));
    // Looks for a tag and not for plain text, because "NO_PERCH:absentee" also contains
    // "NO_PERCH:absent" and would hide a mix-up of the two ids.
    expect_tag(delivered.decoded_stderr(), "NO_PERCH:absent",
               "deliver to absent stderr should hold the tag 'NO_PERCH:absent' " +
                   std::string(when) + ", got: ");
  }
  // Only absentee was registered, so there is nothing to stop for absent.
  cleanup_run(new_tool_launch(home).arg("stop").arg("absentee"));
}

}  // namespace

// Each entry pairs a check with the location captured above it; a check left out of this list is
// not handed to the caller.
std::vector<harness::CheckEntry> messaging_strict_checks() {
  return {
      harness::make_check("strict_deliver_reaches_target_not_sender",
                          strict_deliver_reaches_target_not_sender,
                          strict_deliver_reaches_target_not_sender_at),
      harness::make_check("strict_message_body_arrives_byte_for_byte",
                          strict_message_body_arrives_byte_for_byte,
                          strict_message_body_arrives_byte_for_byte_at),
      harness::make_check("strict_reply_reaches_the_asker", strict_reply_reaches_the_asker,
                          strict_reply_reaches_the_asker_at),
      harness::make_check("strict_poll_hands_each_message_out_once",
                          strict_poll_hands_each_message_out_once,
                          strict_poll_hands_each_message_out_once_at),
      harness::make_check("strict_deferred_waits_for_normal_send",
                          strict_deferred_waits_for_normal_send,
                          strict_deferred_waits_for_normal_send_at),
      harness::make_check("strict_deliver_missing_among_registered",
                          strict_deliver_missing_among_registered,
                          strict_deliver_missing_among_registered_at),
  };
}

}  // namespace nerb::strict
