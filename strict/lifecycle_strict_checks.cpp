// Strict checks of setup, stop, list and the session commands, run over registered perches
// and judged afterwards by what the other commands report.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/check_lists.h"
#include "frame/failure.h"
#include "frame/perch_fixture.h"
#include "frame/sandbox_home.h"
#include "frame/tool_launch.h"
#include "report/text_source.h"
#include "strict/registry_snapshot.h"
#include "strict/strict_text.h"

namespace nerb::strict {

using frame::cleanup_run;
using frame::create_sandbox_home;
using frame::kSessionVar;
using frame::new_tool_launch;
using frame::run_or_fail;
using frame::run_or_fail_bare;
using frame::sessionless_tool_launch;
using frame::write_perch_fixture;

namespace {

// After its perches were stopped, `list` shows no online perch: it exits 0 and leaves
// standard output empty, as with no perch at all. Of `stopped`, the perches the stop was to
// take offline, each that `list` still names is named beside the failure.
void expect_nothing_online(const frame::SandboxHome& home, std::string_view after,
                           std::initializer_list<std::string_view> stopped) {
  // For `after` "stop solo" this reads "list after stop solo", and it opens the failure texts
  // below.
  const std::string what = "list after " + std::string(after);
  frame::contract(
      "list without --all shows only perches that are online: a stopped perch is left out, "
      "however the tool marks it");
  const auto listed = run_or_fail(new_tool_launch(home).arg("list"), "failed to run nerb " + what);
  frame::expect_exit_code(listed, 0, what + " should exit 0");
  const frame::DecodedText shown = listed.decoded_stdout();
  // No text is searched for, hence the empty list: what counts is whether standard output holds
  // any byte at all. Even a lone line break is therefore a failure, though no perch would be named
  // for it below.
  if (!frame::judge(shown, {}, frame::Wanted::absent, !listed.stdout_bytes->empty())) {
    for (const std::string_view id : stopped) {
      // A perch that `list` no longer names gets no observation. Output that names none of
      // `stopped` still fails, only without a note.
      if (!holds_tag(shown, id)) continue;
      report::Observation listed_online;
      listed_online.kind = report::ObservationKind::perch_still_listed;
      // Run and stream are taken from the text itself, so the observation points at the very
      // output that was searched.
      listed_online.run = shown.source().run;
      listed_online.stream = shown.source().stream;
      // `id` and `after` are views, so the observation is given strings of its own.
      listed_online.perch = std::string(id);
      listed_online.after = std::string(after);
      frame::observed(std::move(listed_online));
    }
    frame::fail_plain(what + " should show no online perch on stdout, got: " + shown);
  }
}

// Captured next to the check and not in the list at the end of the file, so that the location
// belongs to the check; the other checks here do the same.
constexpr auto strict_stop_unknown_exact_tag_at = harness::SourceLocation::current();
void strict_stop_unknown_exact_tag() {
  const auto home = create_sandbox_home();
  // Taken before the stop, in a home where nothing was set up, so whatever the stop adds under
  // .qor shows up as a difference.
  const RegistrySnapshot before = snapshot_registry(home.path() / ".qor");
  const auto stopped = run_or_fail(new_tool_launch(home).arg("stop").arg("nosuchid"),
                                   "failed to run nerb stop nosuchid");
  frame::contract(
      "stop of a perch that never existed says STOPPED:<id> as a tag of its own, brings nothing of "
      "it into the data root, and a deliver to it still exits 1 with NO_PERCH:<id>");
  // The exit code is the tool's matter; the tag must stand on its own, not end a longer word.
  expect_tag(stopped.decoded_stderr(), "STOPPED:nosuchid",
             "stop nosuchid stderr should hold the tag 'STOPPED:nosuchid' on its own, got: ");
  // Stopping a perch that never existed must not bring it, or a folder of it, into being.
  expect_registry_unchanged(before, snapshot_registry(home.path() / ".qor"), "stop nosuchid");
  // Runs after the second snapshot was compared, so nothing that deliver may write can be blamed
  // on the stop. The sender is named, which leaves the missing target as the reason to refuse.
  const auto delivered = run_or_fail(
      new_tool_launch(home).arg("deliver").arg("nosuchid").arg("fromid").stdin_bytes("msg\n"),
      "deliver to nosuchid after stop nosuchid failed");
  frame::expect_exit_code(delivered, 1,
                          "deliver to nosuchid should still exit 1 after stop nosuchid");
  // Exit code 1 could have other causes; the tag ties the refusal to this id.
  expect_tag(delivered.decoded_stderr(), "NO_PERCH:nosuchid",
             "deliver to nosuchid after stop nosuchid should report 'NO_PERCH:nosuchid', got: ");
}

constexpr auto strict_stop_takes_perch_offline_at = harness::SourceLocation::current();
void strict_stop_takes_perch_offline() {
  const auto home = create_sandbox_home();
  // Without a registered perch `list` would be empty anyway, and the expectation at the end would
  // prove nothing.
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("solo"));
  const auto stopped =
      run_or_fail(new_tool_launch(home).arg("stop").arg("solo"), "failed to run nerb stop solo");
  frame::contract("stop <id> says STOPPED:<id> on stderr");
  expect_tag(stopped.decoded_stderr(), "STOPPED:solo",
             "stop solo stderr should hold the tag 'STOPPED:solo', got: ");
  // The tag is only what the tool says of itself; `list` shows whether the perch really went
  // offline.
  expect_nothing_online(home, "stop solo", {"solo"});
}

constexpr auto strict_stop_all_takes_every_perch_offline_at = harness::SourceLocation::current();
void strict_stop_all_takes_every_perch_offline() {
  const auto home = create_sandbox_home();
  // One list serves both the setups and the search for leftovers, so a perch added here is covered
  // in both places. The array behind it lives as long as this variable, which outlasts the call
  // that reads it.
  const std::initializer_list<std::string_view> kPerches = {"north", "south", "east"};
  for (const std::string_view id : kPerches) {
    run_or_fail_bare(new_tool_launch(home).arg("setup").arg(std::string(id)));
  }
  // More than one perch is needed here: with a single one, a stop that ends after the first perch
  // would pass too.
  const auto stopped =
      run_or_fail(new_tool_launch(home).arg("stop").arg("--all"), "failed to run nerb stop --all");
  frame::contract("stop --all says STOPPED:all on stderr");
  expect_tag(stopped.decoded_stderr(), "STOPPED:all",
             "stop --all stderr should hold the tag 'STOPPED:all', got: ");
  // If "south" alone stayed online, the failure would carry one observation, for south.
  expect_nothing_online(home, "stop --all", kPerches);
}

constexpr auto strict_cleanup_session_keeps_other_sessions_at = harness::SourceLocation::current();
void strict_cleanup_session_keeps_other_sessions() {
  const auto home = create_sandbox_home();
  const std::filesystem::path data_root = home.path() / ".qor";
  // The arguments after the data root are id, state and session. Both perches belong to
  // "test-session", while the cleanup below runs as "strict-cleanup-session".
  write_perch_fixture(data_root, "keepbird", "listener", "test-session");
  write_perch_fixture(data_root, "staybird", "listener", "test-session");
  frame::contract(
      "cleanup-session removes only the perches of the caller's own session: those of another "
      "session stay for session-resume");
  // The caller's session owns no perch: nothing here is the caller's to clean up.
  run_or_fail(
      new_tool_launch(home).set_var(kSessionVar, "strict-cleanup-session").arg("cleanup-session"),
      "failed to run nerb cleanup-session");
  // Runs without a session, so the listing cannot depend on which session asks.
  const auto resumed = run_or_fail(sessionless_tool_launch(home).arg("session-resume"),
                                   "failed to run nerb session-resume after cleanup-session");
  const frame::DecodedText listed = resumed.decoded_stdout();
  // True means that these perches should be listed. The call takes both ids together, before the
  // loop judges them one at a time.
  note_perches_wrong(listed, {"keepbird", "staybird"}, true);
  for (const char* id : {"keepbird", "staybird"}) {
    expect_tag(listed, id,
               "cleanup-session of another session should leave perch '" + std::string(id) +
                   "' for session-resume, got: ");
  }
}

constexpr auto strict_session_resume_names_every_normal_perch_at =
    harness::SourceLocation::current();
void strict_session_resume_names_every_normal_perch() {
  const auto home = create_sandbox_home();
  const std::filesystem::path data_root = home.path() / ".qor";
  // Workers carry both marks of one: the "-w1" ending and the state "working".
  write_perch_fixture(data_root, "alpha", "listener", "test-session");
  // The workers share the session of the normal perches, so the session cannot be what keeps them
  // out of the listing; only the ending and the state set them apart.
  write_perch_fixture(data_root, "alpha-w1", "working", "test-session");
  write_perch_fixture(data_root, "beta", "listener", "test-session");
  write_perch_fixture(data_root, "beta-w1", "working", "test-session");
  // Registered by the tool itself, so the check also covers a perch whose files were not laid out
  // by the fixture.
  run_or_fail_bare(new_tool_launch(home).arg("setup").arg("gamma"));
  frame::contract(
      "session-resume names every normal perch on stdout, written by hand or registered by setup, "
      "and no worker perch");
  const auto resumed = run_or_fail(sessionless_tool_launch(home).arg("session-resume"),
                                   "failed to run nerb session-resume");
  const frame::DecodedText listed = resumed.decoded_stdout();
  note_perches_wrong(listed, {"alpha", "beta", "gamma"}, true);
  // False turns the note around: here a perch is wrong when it is listed.
  note_perches_wrong(listed, {"alpha-w1", "beta-w1"}, false);
  for (const char* id : {"alpha", "beta", "gamma"}) {
    expect_tag(listed, id,
               "session-resume should name normal perch '" + std::string(id) + "', got: ");
  }
  // Needed beside the loop above, since a listing of all five perches would satisfy that one.
  for (const char* id : {"alpha-w1", "beta-w1"}) {
    expect_no_tag(listed, id,
                  "session-resume should NOT name worker perch '" + std::string(id) + "', got: ");
  }
  // Only gamma was registered through the tool; the four fixtures were never started and are not
  // stopped.
  cleanup_run(new_tool_launch(home).arg("stop").arg("gamma"));
}

constexpr auto strict_qor_home_is_the_data_root_at = harness::SourceLocation::current();
void strict_qor_home_is_the_data_root() {
  const auto home = create_sandbox_home();
  // Lies in the same sandbox home as .qor but under another name, so a perch shows by its place
  // which root was used.
  const std::filesystem::path data_root = home.path() / "strict-data-root";
  // Every command of this check goes through this lambda. One launched without it would not be
  // given this data root, and could look for rootbird in the wrong place. Each call returns a new
  // launch, so arguments do not pile up.
  const auto launch = [&] {
    frame::ToolLaunch elsewhere = new_tool_launch(home);
    elsewhere.data_root(data_root);
    return elsewhere;
  };
  // A perch where the data root would be without QOR_HOME: the tool must not see it.
  write_perch_fixture(home.path() / ".qor", "decoybird", "listener", "test-session");

  frame::contract(
      "with QOR_HOME set, the tool keeps every perch and message under it: setup, deliver, poll "
      "and session-resume all use it, and never the .qor folder of the home");
  const auto setup =
      run_or_fail(launch().arg("setup").arg("rootbird"), "failed to run nerb setup rootbird");
  frame::expect_exit_code(setup, 0, "setup rootbird should exit 0");
  expect_tag(setup.decoded_stderr(), "READY:rootbird",
             "setup rootbird stderr should hold the tag 'READY:rootbird', got: ");
  // With an error_code the lookup throws no filesystem error of its own, so a missing marker is
  // reported by the text below.
  std::error_code error;
  // The READY tag would look the same if the perch had been made under .qor; only the marker's
  // place on disk tells the two apart.
  if (!std::filesystem::exists(data_root / "nerbery" / "rootbird" / "ready", error)) {
    frame::fail_plain(
        "setup rootbird should make its ready marker under QOR_HOME, at "
        "strict-data-root/nerbery/rootbird/ready");
  }

  const auto delivered = run_or_fail(launch()
                                         .arg("deliver")
                                         .arg("rootbird")
                                         .arg("fromroot")
                                         .stdin_bytes("strict data root message\n"),
                                     "deliver to rootbird failed");
  frame::expect_exit_code(delivered, 0, "deliver to rootbird should exit 0");
  // The message is already waiting, so poll can be run to its end here and needs no receiver in
  // the background.
  const auto polled =
      run_or_fail(launch().arg("poll").arg("rootbird").arg("--once"), "poll rootbird failed");
  const frame::DecodedText got = polled.decoded_stdout();
  frame::expect_contains_any(got, {"strict data root message", "__REPLY_TO__:fromroot"},
                             "poll rootbird should hand out the message delivered under QOR_HOME, "
                             "got stdout: ");

  // The session is removed from a launch made by the lambda, because sessionless_tool_launch(home)
  // would not carry the data root chosen above.
  const auto resumed = run_or_fail(launch().remove_var(kSessionVar).arg("session-resume"),
                                   "failed to run nerb session-resume");
  const frame::DecodedText listed = resumed.decoded_stdout();
  // Comes before the search for the decoy: an empty listing would lack decoybird too, and would
  // prove nothing.
  expect_tag(listed, "rootbird", "session-resume should name perch 'rootbird', got: ");
  expect_no_tag(listed, "decoybird",
                "session-resume should not name 'decoybird', which lies outside QOR_HOME, got: ");
  // The stop must also go through the lambda, or it would not be pointed at the root where
  // rootbird was registered.
  cleanup_run(launch().arg("stop").arg("rootbird"));
}

}  // namespace

// A check runs only if it is listed here, with its function and the location captured above it.
std::vector<harness::CheckEntry> lifecycle_strict_checks() {
  return {
      harness::make_check("strict_stop_unknown_exact_tag", strict_stop_unknown_exact_tag,
                          strict_stop_unknown_exact_tag_at),
      harness::make_check("strict_stop_takes_perch_offline", strict_stop_takes_perch_offline,
                          strict_stop_takes_perch_offline_at),
      harness::make_check("strict_stop_all_takes_every_perch_offline",
                          strict_stop_all_takes_every_perch_offline,
                          strict_stop_all_takes_every_perch_offline_at),
      harness::make_check("strict_cleanup_session_keeps_other_sessions",
                          strict_cleanup_session_keeps_other_sessions,
                          strict_cleanup_session_keeps_other_sessions_at),
      harness::make_check("strict_session_resume_names_every_normal_perch",
                          strict_session_resume_names_every_normal_perch,
                          strict_session_resume_names_every_normal_perch_at),
      harness::make_check("strict_qor_home_is_the_data_root", strict_qor_home_is_the_data_root,
                          strict_qor_home_is_the_data_root_at),
  };
}

}  // namespace nerb::strict
