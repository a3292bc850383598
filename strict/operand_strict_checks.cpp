// Strict checks of operands: an id given explicitly is the one acted on, whatever the session
// would resolve, and `stop` acts on the perch it names alone.

#include <string>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"
#include "strict/strict_text.h"

namespace nerb::strict {

using frame::cleanup_run;
using frame::create_sandbox_home;
using frame::new_tool_launch;
using frame::run_or_fail;
using frame::run_or_fail_bare;

namespace {

// A launch in the session that owns the perch sessionbird.
frame::ToolLaunch in_session(const frame::SandboxHome& home) {
  frame::ToolLaunch launch = new_tool_launch(home);
  launch.set_var(frame::kSessionVar, "strict-explicit-session");
  return launch;
}

frame::ToolLaunch poll_once(const frame::SandboxHome& home, const std::string& id) {
  frame::ToolLaunch launch = frame::sessionless_tool_launch(home);
  launch.arg("poll").arg(id).arg("--once");
  return launch;
}

constexpr auto strict_explicit_ids_are_the_ones_acted_on_at = harness::SourceLocation::current();
void strict_explicit_ids_are_the_ones_acted_on() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("communer"));
  frame::contract(
      "live commune <id> acts for the perch it names, so it needs no session to find the caller");
  const auto communed = run_or_fail(frame::sessionless_tool_launch(home)
                                        .arg("live")
                                        .arg("commune")
                                        .arg("communer")
                                        .stdin_bytes("strict commune message\n"),
                                    "live commune communer failed");
  frame::expect_not_contains(communed.decoded_stderr(), "Could not determine your perch",
                             "live commune communer names its perch, so it should not fail to "
                             "resolve it, got: ");

  frame::contract(
      "deliver and send act for the sender they name, not for the session's perch: the target's "
      "poll --once hands out the message from the named sender, then exits");
  // From here on the session resolves to sessionbird; every command names someone else.
  run_or_fail_bare(in_session(home).arg("setup").arg("sessionbird"));
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("hearer"));
  for (const char* name : {"deliver", "send"}) {
    const std::string command = name;
    const std::string what = command + " to hearer from explicitfrom in sessionbird's session";
    const std::string body = "strict explicit " + command;
    const auto sent = run_or_fail(
        in_session(home).arg(command).arg("hearer").arg("explicitfrom").stdin_bytes(body + "\n"),
        what + " failed");
    frame::expect_exit_code(sent, 0, what + " should exit 0");
    const auto polled = run_or_fail(poll_once(home, "hearer"), "poll hearer failed");
    const frame::DecodedText got = polled.decoded_stdout();
    frame::expect_contains(
        got, body,
        "poll hearer should hand out the " + command + " from explicitfrom, got stdout: ");
    expect_reply_to_only(got, "explicitfrom",
                         "poll hearer should name explicitfrom, not the session's sessionbird, "
                         "as the sender of the " +
                             command + ", got stdout: ");
  }

  frame::contract("reply <target> <my id> answers as the id it names, not as the session's perch");
  // replier and sessionbird have both heard from asker, so either could answer it.
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("asker"));
  run_or_fail_bare(frame::sessionless_tool_launch(home).arg("setup").arg("replier"));
  for (const char* asked : {"replier", "sessionbird"}) {
    run_or_fail_bare(
        frame::sessionless_tool_launch(home).arg("deliver").arg(asked).arg("asker").stdin_bytes(
            "strict question\n"));
  }
  run_or_fail(in_session(home).arg("reply").arg("asker").arg("replier").stdin_bytes(
                  "strict explicit answer\n"),
              "reply to asker as replier failed");
  // Should no answer have gone to asker, this ends its poll all the same.
  run_or_fail(
      frame::sessionless_tool_launch(home).arg("deliver").arg("asker").arg("waker").stdin_bytes(
          "strict wake-up\n"),
      "deliver to asker from waker failed");
  const auto polled = run_or_fail(poll_once(home, "asker"), "poll asker failed");
  expect_no_tag(polled.decoded_stdout(), std::string(kReplyTo) + "sessionbird",
                "the answer of reply asker replier should not come from sessionbird, the "
                "session's perch, got stdout: ");
  for (const char* id : {"communer", "sessionbird", "hearer", "asker", "replier"}) {
    cleanup_run(frame::sessionless_tool_launch(home).arg("stop").arg(id));
  }
}

constexpr auto strict_stop_leaves_other_perches_online_at = harness::SourceLocation::current();
void strict_stop_leaves_other_perches_online() {
  const auto home = create_sandbox_home();
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("keepon"));
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("goner"));
  frame::contract("stop <id> takes only that perch offline: list still shows the others online");
  // A registered perch, then one never set up.
  for (const char* name : {"goner", "ghost"}) {
    const std::string id = name;
    run_or_fail(new_tool_launch(home).arg("stop").arg(id), "failed to run nerb stop " + id);
    const auto listed =
        run_or_fail(new_tool_launch(home).arg("list"), "failed to run nerb list after stop " + id);
    expect_tag(listed.decoded_stdout(), "keepon",
               "list after stop " + id + " should still show keepon online, got: ");
  }
  cleanup_run(new_tool_launch(home).arg("stop").arg("keepon"));
}

}  // namespace

std::vector<harness::CheckEntry> operand_strict_checks() {
  return {
      harness::make_check("strict_explicit_ids_are_the_ones_acted_on",
                          strict_explicit_ids_are_the_ones_acted_on,
                          strict_explicit_ids_are_the_ones_acted_on_at),
      harness::make_check("strict_stop_leaves_other_perches_online",
                          strict_stop_leaves_other_perches_online,
                          strict_stop_leaves_other_perches_online_at),
  };
}

}  // namespace nerb::strict
