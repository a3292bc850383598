// A record or registry that cannot be parsed: an error naming the file, exit 1, and the file
// (and everything else) left as it was.
#include <gtest/gtest.h>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// Each string is written as it stands into the info.json of perch `bad`. The first two are not
// valid JSON; the others parse but have the wrong shape. In the last one session_id is a number
// where a string is needed. Test names carry the position in this array, so inserting an entry in
// the middle renumbers the ones after it.
const char* const kBadRecords[] = {
    "not json at all",
    "{\"nerb_id\":\"bad\",\"state\":",                              // cut short
    "[\"bad\"]",                                                    // not an object
    "{\"nerb_id\":\"bad\",\"pid\":\"12\",\"state\":\"listener\"}",  // pid of the wrong type
    "{\"nerb_id\":\"bad\",\"session_id\":7}",
};

// `name` becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores. An empty `session` runs the command without one.
struct RecordCommand {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> session;
};

// The commands reach the bad record in different ways: by naming `bad`, by going through all
// perches, or by looking for a session. `nomatch` is the session of neither perch, so cleanup has
// nothing it could rightly remove. The last entry names only `good` and leaves the sender to be
// found through session `s`, which passes over `bad` too.
const RecordCommand kRecordCommands[] = {
    {"setup", {"setup", "bad"}, std::nullopt},
    {"stop", {"stop", "bad"}, std::nullopt},
    {"stop_all", {"stop", "--all"}, std::nullopt},
    {"list", {"list"}, std::nullopt},
    {"session_resume", {"session-resume"}, std::nullopt},
    {"cleanup_session", {"cleanup-session"}, "nomatch"},
    {"reboot", {"reboot", "bad"}, std::nullopt},
    {"poll", {"poll", "bad", "--once"}, std::nullopt},
    {"poll_setup", {"poll", "bad", "--setup", "--once"}, std::nullopt},
    {"psyche_download", {"live", "psyche-download", "bad"}, std::nullopt},
    {"resolution_by_session", {"send", "good"}, "s"},
};

class CorruptRecordTest : public ::testing::TestWithParam<std::tuple<RecordCommand, const char*>> {
};

TEST_P(CorruptRecordTest, ErrorNamesFileAndLeavesEverythingAsItWas) {
  const auto& [command, content] = GetParam();
  ToolSandbox sandbox;
  sandbox.must({"setup", "good"}, std::nullopt, std::string("s"));
  sandbox.write_perch("bad", content);
  // A pending message makes a poll that wrongly gets past the record end instead of wait.
  sandbox.must({"deliver", "bad", "someone"}, std::string("pending\n"));
  // Taken after the delivery, so the pending message is part of what must stay.
  const auto before = snapshot(sandbox.home());

  const auto result = sandbox.run(command.args, std::string("body\n"), command.session);
  EXPECT_EQ(result.status.code, 1) << result.err;
  const fs::path record = sandbox.perch_dir("bad") / "info.json";
  EXPECT_TRUE(contains(result.err, record.string())) << result.err;
  // Exit 1 alone could also come from rejected arguments; the missing usage text shows that the
  // command line was accepted and the record was the cause.
  EXPECT_FALSE(contains(result.err, "Usage:")) << result.err;
  // The std::string makes this a comparison of text, not of pointers. It ties the branch to the
  // name in the table: renaming that entry would send it to the strict check below, which fails
  // because `good` is stopped.
  if (command.name == std::string("stop_all")) {
    // The readable perch is still stopped; only the bad one is left alone.
    EXPECT_FALSE(fs::exists(sandbox.perch_dir("good") / "ready"));
    EXPECT_FALSE(contains(result.err, "STOPPED:all")) << result.err;
    EXPECT_EQ(read_file(record), content);
    EXPECT_TRUE(fs::exists(sandbox.perch_dir("bad") / "ready"));
  } else {
    EXPECT_EQ(snapshot(sandbox.home()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(CorruptFiles, CorruptRecordTest,
                         ::testing::Combine(::testing::ValuesIn(kRecordCommands),
                                            ::testing::ValuesIn(kBadRecords)),
                         [](const auto& info) {
                           // Combine varies its last generator fastest, so the remainder is the
                           // position of the content. With five contents, index 7 is command 1
                           // with content 2, which gives `stop_2`.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(info.index % std::size(kBadRecords));
                         });

const char* const kBadRegistries[] = {
    "{\"ids\":[\"a\"],",                   // cut short
    "{\"ids\":\"a\",\"last_used\":\"\"}",  // ids not an array
    "{\"ids\":[1],\"last_used\":\"\"}",    // an id that is no string
    "{\"ids\":[],\"last_used\":false}",    // last_used not a string
    "[]",
};

struct RegistryCommand {
  const char* name;
  std::vector<std::string> args;
};

// `send` and `reboot` are given no id or session of their own and must turn to the registry to
// find one. `signoff` is told its id but still has to read the registry to take that id out.
const RegistryCommand kRegistryCommands[] = {
    {"send_resolution", {"send", "good"}},
    {"reboot_resolution", {"reboot"}},
    {"signoff_explicit_id", {"live", "signoff", "true", "good"}},
};

class CorruptRegistryTest
    : public ::testing::TestWithParam<std::tuple<RegistryCommand, const char*>> {};

// Only the registry is bad here; the record of `good` stays readable. For `signoff true` the equal
// snapshots also mean that `good` was not stopped, so the registry has to be read before the ready
// marker is touched.
TEST_P(CorruptRegistryTest, ErrorNamesFileAndLeavesEverythingAsItWas) {
  const auto& [command, content] = GetParam();
  ToolSandbox sandbox;
  sandbox.must({"setup", "good"});
  sandbox.write(sandbox.registry_file(), content);
  const auto before = snapshot(sandbox.home());

  const auto result = sandbox.run(command.args, std::string("body\n"));
  EXPECT_EQ(result.status.code, 1) << result.err;
  EXPECT_TRUE(contains(result.err, sandbox.registry_file().string())) << result.err;
  EXPECT_FALSE(contains(result.err, "Usage:")) << result.err;
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

INSTANTIATE_TEST_SUITE_P(CorruptFiles, CorruptRegistryTest,
                         ::testing::Combine(::testing::ValuesIn(kRegistryCommands),
                                            ::testing::ValuesIn(kBadRegistries)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(info.index % std::size(kBadRegistries));
                         });

// One readable and one unreadable message are pending together. The poll must print nothing and
// both files must still be in the inbox afterwards, so no message is lost to a run that failed.
TEST(CorruptMessageTest, PollStopsAtUnreadableMessageAndKeepsIt) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  sandbox.must({"deliver", "bird", "someone"}, std::string("fine\n"));
  const fs::path junk =
      sandbox.perch_dir("bird") / "inbox" / "00000000000000000001-0000000001-000000.msg";
  sandbox.write(junk, "no header here");
  const auto before = snapshot(sandbox.home());

  const auto result = sandbox.run({"poll", "bird", "--once"});
  EXPECT_EQ(result.status.code, 1);
  EXPECT_TRUE(contains(result.err, junk.string())) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

}  // namespace
}  // namespace nerb::tool::test
