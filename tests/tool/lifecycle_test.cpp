// setup, stop, list, reboot, session-resume and cleanup-session.
#include <gtest/gtest.h>

#include <regex>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// `recorded_session` is pasted into a regular expression without escaping, so a new case must keep
// it free of characters with a special meaning there. No session is recorded as an empty string,
// not as a missing member.
struct SetupCase {
  const char* name;
  std::optional<std::string> session;
  std::string recorded_session;
};

class SetupTest : public ::testing::TestWithParam<SetupCase> {};

// Checks the whole result of a first setup: an inbox folder, an empty ready marker and the record.
// A failed setup ends the test at once, as the file checks would then only add noise.
TEST_P(SetupTest, WritesLayoutAndOneLineRecord) {
  ToolSandbox sandbox;
  const auto result = sandbox.run({"setup", "bird"}, std::nullopt, GetParam().session);
  ASSERT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "READY:bird")) << result.err;

  const fs::path dir = sandbox.perch_dir("bird");
  EXPECT_TRUE(fs::is_directory(dir / "inbox"));
  EXPECT_TRUE(fs::is_regular_file(dir / "ready"));
  EXPECT_EQ(fs::file_size(dir / "ready"), 0u);
  // The shape fixes the order of the members and allows no white space between them. The pid and
  // the start time vary from run to run, so only their form is checked: 2026-01-01T00:00:00Z would
  // pass, a time with fractions of a second would not.
  const std::regex shape(
      "\\{\"nerb_id\":\"bird\",\"pid\":[0-9]+,\"mode\":\"listen\","
      "\"started\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\","
      "\"session_id\":\"" +
      GetParam().recorded_session + "\",\"state\":\"listener\"\\}");
  const std::string record = read_file(dir / "info.json");
  // regex_match has to cover the whole text, so even a line feed after the closing brace would
  // fail.
  EXPECT_TRUE(std::regex_match(record, shape)) << record;
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, SetupTest,
                         ::testing::Values(SetupCase{"without_session", std::nullopt, ""},
                                           SetupCase{"with_session", "sess-1", "sess-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The message arrives before the stop and must outlive both the stop and the second setup. The
// record, in contrast, is replaced: the first setup had no session, and afterwards it holds
// `later`.
TEST(SetupTest, SettingUpAgainRefreshesButKeepsInbox) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  sandbox.must({"deliver", "bird", "someone"}, std::string("kept\n"));
  sandbox.must({"stop", "bird"});
  sandbox.must({"setup", "bird"}, std::nullopt, std::string("later"));

  EXPECT_TRUE(fs::exists(sandbox.perch_dir("bird") / "ready"));
  const std::string record = read_file(sandbox.perch_dir("bird") / "info.json");
  EXPECT_TRUE(contains(record, "\"state\":\"listener\"")) << record;
  EXPECT_TRUE(contains(record, "\"session_id\":\"later\"")) << record;
  const auto poll = sandbox.run({"poll", "bird", "--once"});
  EXPECT_EQ(poll.out, "kept\n__REPLY_TO__:someone\n");
}

// Stopping removes the marker and changes the state in the record, but the perch folder and its
// pending message stay, so a later setup can go on from there.
TEST(StopTest, TakesPerchOfflineAndKeepsInboxAndRecord) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  sandbox.must({"deliver", "bird", "someone"}, std::string("waiting\n"));
  const auto result = sandbox.run({"stop", "bird"});
  EXPECT_EQ(result.status.code, 0);
  EXPECT_TRUE(contains(result.err, "STOPPED:bird")) << result.err;

  const fs::path dir = sandbox.perch_dir("bird");
  EXPECT_FALSE(fs::exists(dir / "ready"));
  EXPECT_TRUE(contains(read_file(dir / "info.json"), "\"state\":\"stopped\""));
  // Counts the entries of the inbox: the one delivered message and nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "inbox"), fs::directory_iterator()), 1);
}

struct StopNothingCase {
  const char* name;
  std::vector<std::string> args;
  std::string tag;
};

class StopNothingTest : public ::testing::TestWithParam<StopNothingCase> {};

// Stopping something that does not exist counts as success and is reported with the usual tag. No
// setup comes first, so the equal snapshots show that the command does not create a data root or a
// perch folder on its way.
TEST_P(StopNothingTest, SucceedsAndCreatesNothing) {
  ToolSandbox sandbox;
  const auto before = snapshot(sandbox.home());
  const auto result = sandbox.run(GetParam().args);
  EXPECT_EQ(result.status.code, 0);
  EXPECT_TRUE(contains(result.err, GetParam().tag)) << result.err;
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, StopNothingTest,
    ::testing::Values(StopNothingCase{"never_set_up", {"stop", "nosuchid"}, "STOPPED:nosuchid"},
                      StopNothingCase{"all_without_data_root", {"stop", "--all"}, "STOPPED:all"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both signs of being offline are checked for each perch, since the marker and the state are
// stored in separate files and one could change without the other.
TEST(StopTest, AllStopsEveryPerch) {
  ToolSandbox sandbox;
  for (const char* id : {"a", "b", "c"}) sandbox.must({"setup", id});
  const auto result = sandbox.run({"stop", "--all"});
  EXPECT_EQ(result.status.code, 0);
  EXPECT_TRUE(contains(result.err, "STOPPED:all")) << result.err;
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_FALSE(fs::exists(sandbox.perch_dir(id) / "ready")) << id;
    EXPECT_TRUE(contains(read_file(sandbox.perch_dir(id) / "info.json"), "\"state\":\"stopped\""))
        << id;
  }
}

// The hint goes to standard error, so a script reading standard output sees no lines at all. With
// --all the advice to pass --all would make no sense, so there the test only asks for some text.
TEST(ListTest, NoPerchGivesEmptyStdoutAndHint) {
  ToolSandbox sandbox;
  const auto result = sandbox.run({"list"});
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "No online listeners. Pass --all to include offline."))
      << result.err;
  const auto all = sandbox.run({"list", "--all"});
  EXPECT_EQ(all.status.code, 0);
  EXPECT_EQ(all.out, "");
  EXPECT_FALSE(all.err.empty());
}

TEST(ListTest, ShowsOnlineOnlyUnlessAll) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "up"}, std::nullopt, std::string("s1"));
  sandbox.must({"setup", "down"});
  sandbox.must({"stop", "down"});
  // Ready marker gone without a stop: offline too.
  sandbox.write_perch("halfway", record_json("halfway", "s2", "listener"), /*ready=*/false);

  const auto online = sandbox.run({"list"});
  EXPECT_EQ(online.status.code, 0);
  // The columns are id, state and session, separated by tabs.
  EXPECT_EQ(online.out, "up\tlistener\ts1\n");

  const auto all = sandbox.run({"list", "--all"});
  EXPECT_EQ(all.status.code, 0);
  // Lines are ordered by id, not by setup order: `up` was set up first but comes last. `halfway`
  // has a record that says listener, yet without its marker it is shown as offline, while `down`
  // keeps the stopped state from its record. An empty session is printed as a dash.
  EXPECT_EQ(all.out, "down\tstopped\t-\nhalfway\toffline\ts2\nup\tlistener\ts1\n");

  sandbox.must({"stop", "up"});
  // Three perches exist by now but none is online, which must give the same hint as having no
  // perch.
  const auto none = sandbox.run({"list"});
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(contains(none.err, "No online listeners. Pass --all to include offline."));
}

// The reader must go by member names, not by position or exact text. The session is stored as an
// escaped 1 and an escaped quote; both are decoded, so the list prints s1"q.
TEST(ListTest, ReadsRecordsWrittenByOthers) {
  ToolSandbox sandbox;
  // Members reordered, white space, escapes, an unknown member, and no trailing brace line.
  sandbox.write_perch(
      "odd",
      "{\n  \"state\" : \"listener\",\n  \"session_id\": \"s\\u0031\\\"q\",\n"
      "  \"extra\": [1, 2],\n  \"pid\": 12,\n  \"started\": \"2026-01-01T00:00:00Z\","
      "\n  \"mode\": \"listen\",\n  \"nerb_id\": \"odd\"\n}\n");
  const auto result = sandbox.run({"list"});
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_EQ(result.out, "odd\tlistener\ts1\"q\n");
}

// Workers are told by either of two signs: an id ending in -w and digits (`testbird-w1`,
// `build-w12`) or the state working (`helper`, whose id looks normal). `crow-w` has no digits and
// `crow-wx1` has a letter before them, so both are listed. Being offline does not matter:
// `sleeper` is stopped and has no marker but is still named.
TEST(SessionResumeTest, NamesNormalPerchesAndLeavesWorkersOut) {
  ToolSandbox sandbox;
  sandbox.write_perch("testbird", record_json("testbird", "test-session", "listener"));
  sandbox.write_perch("testbird-w1", record_json("testbird-w1", "test-session", "listener"));
  sandbox.write_perch("helper", record_json("helper", "test-session", "working"));
  sandbox.write_perch("build-w12", record_json("build-w12", "other", "stopped"), false);
  // Near misses of the worker suffix are normal perches.
  sandbox.write_perch("crow-w", record_json("crow-w", "s", "listener"));
  sandbox.write_perch("crow-wx1", record_json("crow-wx1", "s", "listener"));
  sandbox.write_perch("sleeper", record_json("sleeper", "", "stopped"), false);

  // The output is the same without a session and with one that no perch has, so the caller's
  // session does not filter the list.
  for (const auto& session : {std::optional<std::string>(), std::optional<std::string>("x")}) {
    const auto result = sandbox.run({"session-resume"}, std::nullopt, session);
    EXPECT_EQ(result.status.code, 0);
    EXPECT_EQ(result.out, "crow-w\ts\ncrow-wx1\ts\nsleeper\t-\ntestbird\ttest-session\n");
  }
}

// Both commands must cope with a data root that was never made, and must not make it themselves.
// cleanup-session is given a session here, so it has a reason to look for perches.
TEST(SessionResumeTest, NoDataRootSucceeds) {
  ToolSandbox sandbox;
  for (const char* command : {"session-resume", "cleanup-session"}) {
    const auto result = sandbox.run({command}, std::nullopt, std::string("s"));
    EXPECT_EQ(result.status.code, 0) << command;
    EXPECT_EQ(result.out, "") << command;
  }
  EXPECT_FALSE(fs::exists(sandbox.data_root()));
}

// `remaining` is compared with a sorted list, so its ids have to be in alphabetical order.
struct CleanupCase {
  const char* name;
  std::optional<std::string> session;
  std::vector<std::string> remaining;
};

class CleanupSessionTest : public ::testing::TestWithParam<CleanupCase> {};

// Only an exact match of the session counts. For s1 both `mine` and its worker go, whatever their
// state, while `prefix` stays although s1x begins with s1. `nobodys` has an empty session and
// guards against an unset or empty session being taken as a match for it.
TEST_P(CleanupSessionTest, RemovesOnlyThatSessionsPerches) {
  ToolSandbox sandbox;
  sandbox.write_perch("mine", record_json("mine", "s1", "listener"));
  sandbox.write_perch("mine-w1", record_json("mine-w1", "s1", "working"));
  sandbox.write_perch("theirs", record_json("theirs", "s2", "listener"));
  sandbox.write_perch("nobodys", record_json("nobodys", "", "listener"));
  sandbox.write_perch("prefix", record_json("prefix", "s1x", "listener"));

  const auto result = sandbox.run({"cleanup-session"}, std::nullopt, GetParam().session);
  EXPECT_EQ(result.status.code, 0) << result.err;
  std::vector<std::string> remaining;
  for (const auto& entry : fs::directory_iterator(sandbox.data_root() / "nerbery")) {
    remaining.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order, so they are sorted before the
  // comparison.
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(remaining, GetParam().remaining);
  // Nothing of the removed perches is left anywhere in the data root.
  for (const auto& [path, content] : snapshot(sandbox.data_root())) {
    EXPECT_FALSE(path.starts_with("nerbery-trash")) << path;
  }
}

// An empty session acts like an unset one: nothing is removed. A session that no perch has, s3,
// also ends in success.
INSTANTIATE_TEST_SUITE_P(
    Lifecycle, CleanupSessionTest,
    ::testing::Values(
        CleanupCase{
            "session_unset", std::nullopt, {"mine", "mine-w1", "nobodys", "prefix", "theirs"}},
        CleanupCase{"session_empty", "", {"mine", "mine-w1", "nobodys", "prefix", "theirs"}},
        CleanupCase{"no_match", "s3", {"mine", "mine-w1", "nobodys", "prefix", "theirs"}},
        CleanupCase{"match", "s1", {"nobodys", "prefix", "theirs"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A perch whose ready marker cannot be removed (a folder with a file in it, which fails for
// every user, root included) among perches that can be stopped.
struct BrokenPerchCase {
  const char* name;
  std::vector<std::string> args;
  std::string named;      // what standard error says about the broken perch
  std::string done_tag;   // said for each of the others
  std::string last_line;  // said at the end, or must not be said (`said_at_end`)
  bool said_at_end;
  bool others_removed;
};

class BrokenPerchTest : public ::testing::TestWithParam<BrokenPerchCase> {};

// The broken perch lies between the other two by id, so when perches are taken in that order, `c`
// shows that the run goes on after the failure and `a` that earlier work is kept.
TEST_P(BrokenPerchTest, OthersAreStillDoneAndTheBrokenOneIsNamed) {
  const BrokenPerchCase& c = GetParam();
  ToolSandbox sandbox;
  for (const char* id : {"a", "b", "c"}) sandbox.must({"setup", id}, std::nullopt, "s1");
  // The marker file has to go first, because a folder cannot be made at a path where a file still
  // is.
  fs::remove(sandbox.perch_dir("b") / "ready");
  sandbox.write(sandbox.perch_dir("b") / "ready" / "keep", "x");

  const auto result = sandbox.run(c.args, std::nullopt, std::string("s1"));
  // One failure is enough for exit 1, even though the other perches were dealt with.
  EXPECT_EQ(result.status.code, 1) << result.err;
  EXPECT_TRUE(contains(result.err, c.named)) << result.err;
  // Comparing the two flags lets one line check both kinds of case: the closing text must be there
  // when `said_at_end` is true and must be missing when it is false.
  EXPECT_EQ(contains(result.err, c.last_line), c.said_at_end) << result.err;
  for (const char* id : {"a", "c"}) {
    EXPECT_TRUE(contains(result.err, c.done_tag + id)) << result.err;
    if (c.others_removed) {
      EXPECT_FALSE(fs::exists(sandbox.perch_dir(id))) << id;
    } else {
      EXPECT_FALSE(fs::exists(sandbox.perch_dir(id) / "ready")) << id;
      EXPECT_TRUE(contains(read_file(sandbox.perch_dir(id) / "info.json"), "\"state\":\"stopped\""))
          << id;
    }
  }
  // The file inside is still there, so the command did not fall back on deleting the folder with
  // its content.
  EXPECT_TRUE(fs::exists(sandbox.perch_dir("b") / "ready" / "keep"));
}

// `done_tag` is joined with an id, as in STOPPED:a. stop --all must not claim STOPPED:all when one
// perch is still up. cleanup-session does print its closing line, but with the number really
// removed: three perches have session s1, `b` fails, so it says 2.
INSTANTIATE_TEST_SUITE_P(Lifecycle, BrokenPerchTest,
                         ::testing::Values(BrokenPerchCase{"stop_all",
                                                           {"stop", "--all"},
                                                           "could not stop perch 'b'",
                                                           "STOPPED:",
                                                           "STOPPED:all",
                                                           false,
                                                           false},
                                           BrokenPerchCase{"cleanup_session",
                                                           {"cleanup-session"},
                                                           "could not clean up perch 'b'",
                                                           "REMOVED:",
                                                           "CLEANED:2",
                                                           true,
                                                           true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts from a stopped perch without a marker, so coming back online needs both a new marker and
// a changed state. The old start time must be gone, which shows that the record was written anew
// and not just edited.
TEST(RebootTest, RefreshesExistingPerchAndRefusesUnknownOne) {
  ToolSandbox sandbox;
  sandbox.write_perch("bird", record_json("bird", "old", "stopped"), /*ready=*/false);
  const auto result = sandbox.run({"reboot", "bird"}, std::nullopt, std::string("new"));
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "REBOOTED:bird")) << result.err;
  EXPECT_TRUE(fs::exists(sandbox.perch_dir("bird") / "ready"));
  const std::string record = read_file(sandbox.perch_dir("bird") / "info.json");
  EXPECT_TRUE(contains(record, "\"state\":\"listener\"")) << record;
  EXPECT_FALSE(contains(record, "2026-01-01T00:00:00Z")) << record;

  // Unlike setup, reboot does not make a perch: an unknown id is an error and leaves no folder
  // behind.
  const auto unknown = sandbox.run({"reboot", "ghost"});
  EXPECT_EQ(unknown.status.code, 1);
  EXPECT_TRUE(contains(unknown.err, "NO_PERCH:ghost")) << unknown.err;
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("ghost")));
}

}  // namespace
}  // namespace nerb::tool::test
