// Finding the caller's own perch: operand, then session, then live-agent registry, else error.
#include <gtest/gtest.h>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// One perch to put on disk before the run. All four strings go into its info.json through
// record_json, and a state of "stopped" also leaves out the ready marker, which makes the perch
// offline.
struct Fixture {
  std::string id;
  std::string session;
  std::string state;
  std::string started;
};

// One row of the precedence table. The name becomes part of the test name, so it must be unique
// and hold only letters, digits and underscores, as GoogleTest requires.
struct ResolutionCase {
  const char* name;
  std::vector<Fixture> perches;
  std::optional<std::string> registry;  // file content; nullopt: no file
  std::optional<std::string> session;   // NERB_SESSION_ID
  // Goes after the target on the command line, so it fills the FROM place of send.
  std::optional<std::string> operand;
  std::optional<std::string> expected;  // nullopt: resolution error
};

// The two times differ in the month digits alone, so kEarly sorts before kLate both as a time and
// as plain text.
constexpr const char* kEarly = "2026-01-01T00:00:00Z";
constexpr const char* kLate = "2026-02-01T00:00:00Z";
// A registry file that is present but names nobody. This is a different case from a nullopt
// registry, for which no file is written at all.
constexpr const char* kEmptyRegistry = R"({"ids":[],"last_used":""})";

// The rows go through the sources in order of precedence. In session_several_latest_normal_wins
// four perches share session "s"; "newer-w3" and "busy" started last, in March, but lose as a
// worker and a working perch, and "elsewhere" belongs to session "t". Of the two left, "newer"
// started after "older" and wins although it is stopped, so an offline perch still counts. A
// worker is chosen when it is the only match, as "solo-w1" shows.
const ResolutionCase kCases[] = {
    {"operand_beats_session_and_registry",
     {{"mine", "s", "listener", kEarly}, {"other", "s", "listener", kLate}},
     R"({"ids":["other"],"last_used":"other"})",
     "s",
     "mine",
     "mine"},
    {"operand_need_not_be_a_perch",
     {},
     kEmptyRegistry,
     std::nullopt,
     "unregistered",
     "unregistered"},
    {"session_beats_registry",
     {{"bysession", "s", "listener", kEarly}, {"byregistry", "t", "listener", kEarly}},
     R"({"ids":["byregistry"],"last_used":"byregistry"})",
     "s",
     std::nullopt,
     "bysession"},
    {"session_several_latest_normal_wins",
     {{"older", "s", "listener", kEarly},
      {"newer", "s", "stopped", kLate},
      {"newer-w3", "s", "listener", "2026-03-01T00:00:00Z"},
      {"busy", "s", "working", "2026-03-01T00:00:00Z"},
      {"elsewhere", "t", "listener", "2026-04-01T00:00:00Z"}},
     kEmptyRegistry,
     "s",
     std::nullopt,
     "newer"},
    {"session_only_match_is_worker",
     {{"solo-w1", "s", "listener", kEarly}},
     kEmptyRegistry,
     "s",
     std::nullopt,
     "solo-w1"},
    {"session_without_match_falls_to_registry",
     {{"a", "s", "listener", kEarly}},
     R"({"ids":["a","b"],"last_used":"b"})",
     "nomatch",
     std::nullopt,
     "b"},
    {"registry_last_used",
     {},
     R"({"ids":["a","b"],"last_used":"b"})",
     std::nullopt,
     std::nullopt,
     "b"},
    {"registry_single_id",
     {},
     R"({ "last_used" : "", "ids" : [ "only" ] })",
     std::nullopt,
     std::nullopt,
     "only"},
    {"registry_single_id_no_last_used",
     {},
     R"({"ids":["only"]})",
     std::nullopt,
     std::nullopt,
     "only"},
    {"registry_two_ids_no_last_used",
     {},
     R"({"ids":["a","b"],"last_used":""})",
     std::nullopt,
     std::nullopt,
     std::nullopt},
    {"registry_empty",
     {{"a", "s", "listener", kEarly}},
     kEmptyRegistry,
     std::nullopt,
     std::nullopt,
     std::nullopt},
    {"registry_missing", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"empty_session_matches_nothing",
     {{"blank", "", "listener", kEarly}},
     kEmptyRegistry,
     "",
     std::nullopt,
     std::nullopt},
};

// Holds no state of its own: each row builds a new ToolSandbox in the test body, so rows cannot
// see each other's perches.
class ResolutionTest : public ::testing::TestWithParam<ResolutionCase> {};

// `send` names the resolved sender in the message the target receives.
TEST_P(ResolutionTest, PicksTheExpectedPerch) {
  const ResolutionCase& c = GetParam();
  ToolSandbox sandbox;
  // Records are written by hand because the row has to fix the session, state and start time.
  for (const Fixture& perch : c.perches) {
    sandbox.write_perch(perch.id, record_json(perch.id, perch.session, perch.state, perch.started),
                        perch.state != "stopped");
  }
  // Skipped for a nullopt registry, which leaves registry_missing without a file.
  if (c.registry) sandbox.write(sandbox.registry_file(), *c.registry);
  // The target's session id is empty, so it never competes with a row's "s" perches. In
  // empty_session_matches_nothing it would be a candidate beside "blank" if an empty session could
  // match.
  sandbox.write_perch("target", record_json("target", "", "listener"));

  std::vector<std::string> args = {"send", "target"};
  if (c.operand) args.push_back(*c.operand);
  // A nullopt session removes NERB_SESSION_ID from the child, while "" sets it to an empty value;
  // the table has rows for both.
  const auto result = sandbox.run(args, std::string("body\n"), c.session);
  if (!c.expected) {
    EXPECT_EQ(result.status.code, 1);
    EXPECT_TRUE(contains(result.err, "Could not determine your perch")) << result.err;
    EXPECT_TRUE(contains(result.err, "nerb send")) << result.err;
    EXPECT_FALSE(contains(result.err, "Usage:")) << result.err;
    // The inbox was created by write_perch, so an empty folder here means that the failed send
    // left no message behind.
    EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("target") / "inbox"));
    return;
  }
  ASSERT_EQ(result.status.code, 0) << result.err;
  // The chosen sender shows only in the received message, so the target is polled once. For
  // operand_beats_session_and_registry the output must be the body line followed by
  // "__REPLY_TO__:mine".
  const auto poll = sandbox.run({"poll", "target", "--once"});
  EXPECT_EQ(poll.out, "body\n__REPLY_TO__:" + *c.expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(Resolution, ResolutionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command line that needs to know its caller, with what it reads from standard input and the
// text its error must contain.
struct FailingCommand {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> input;
  // Names the command the error should point to. It is not always the one that was run: the
  // deliver rows expect "nerb send".
  std::string hint;
};

class ResolutionErrorTest : public ::testing::TestWithParam<FailingCommand> {};

// With nothing naming the caller, every command that acts for it fails the same way, before
// it looks at a target that does not exist either.
TEST_P(ResolutionErrorTest, ExitsOneWithResolutionErrorAndWritesNothing) {
  ToolSandbox sandbox;
  sandbox.write(sandbox.registry_file(), kEmptyRegistry);
  // Gives deliver_registered a target that exists, so that row can fail only over the caller. It
  // also shows that a lone online perch is not taken for the caller.
  sandbox.must({"setup", "registered"});
  // Taken after the preparation, so the comparison at the end covers only what the command under
  // test did to the home folder.
  const auto before = snapshot(sandbox.home());
  // No session is passed, so NERB_SESSION_ID is removed and a value in the shell that runs the
  // tests cannot name a caller.
  const auto result = sandbox.run(GetParam().args, GetParam().input);
  EXPECT_EQ(result.status.code, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "Could not determine your perch")) << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().hint)) << result.err;
  EXPECT_FALSE(contains(result.err, "NO_PERCH")) << result.err;
  EXPECT_FALSE(contains(result.err, "Usage:")) << result.err;
  EXPECT_FALSE(contains(result.err, "usage:")) << result.err;
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Resolution, ResolutionErrorTest,
    ::testing::Values(
        FailingCommand{
            "deliver_registered", {"deliver", "registered"}, "test message\n", "nerb send"},
        FailingCommand{"deliver_unknown", {"deliver", "sometarget"}, "m\n", "nerb send"},
        FailingCommand{"send", {"send", "sometarget"}, "send body\n", "nerb send"},
        FailingCommand{"send_deferred", {"send", "--deferred", "sometarget"}, "b\n", "nerb send"},
        FailingCommand{"reply", {"reply", "sometarget"}, "reply body\n", "nerb reply"},
        FailingCommand{"reboot", {"reboot"}, std::nullopt, "nerb reboot"},
        FailingCommand{"psyche_download", {"live", "psyche-download"}, std::nullopt, "nerb live"},
        FailingCommand{"signoff_true", {"live", "signoff", "true"}, std::nullopt, "nerb live"},
        FailingCommand{"signoff_false", {"live", "signoff", "false"}, std::nullopt, "nerb live"},
        FailingCommand{"commune", {"live", "commune"}, "world", "nerb live"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nerb::tool::test
