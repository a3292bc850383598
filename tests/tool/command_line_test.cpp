// The command line: usage errors, help, and invalid perch ids.
#include <gtest/gtest.h>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// `name` ends up in the test's name, where gtest allows only letters, digits and underscores; it
// must be unique too.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, ExitsTwoWithUsageLineAndWritesNothing) {
  ToolSandbox sandbox;
  // Registers "a", the id that several cases use, so its being unknown cannot be what fails them.
  sandbox.must({"setup", "a"});
  const auto before = snapshot(sandbox.home());
  const auto result = sandbox.run(GetParam().args, std::string("body\n"));
  EXPECT_EQ(result.status.code, 2) << result.err;
  // The marker has to start a line: "error\nUsage: x" passes, "see Usage: x" does not.
  EXPECT_TRUE(result.err.view().starts_with("Usage:") || contains(result.err, "\nUsage:"))
      << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

// Several cases sit one step from an accepted form. `live signoff true` with one id gets past the
// usage check in the tests below, and with two it must not; --deferred is used with send there,
// and deliver has to refuse it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrorTest,
    ::testing::Values(
        UsageCase{"no_command", {}}, UsageCase{"unknown_command", {"bogus"}},
        UsageCase{"live_alone", {"live"}}, UsageCase{"unknown_live_sub_command", {"live", "bogus"}},
        UsageCase{"setup_without_id", {"setup"}}, UsageCase{"setup_two_ids", {"setup", "a", "b"}},
        UsageCase{"stop_without_id", {"stop"}},
        UsageCase{"stop_id_and_all", {"stop", "a", "--all"}},
        UsageCase{"list_operand", {"list", "a"}}, UsageCase{"deliver_without_target", {"deliver"}},
        UsageCase{"deliver_three_operands", {"deliver", "a", "b", "c"}},
        UsageCase{"deliver_deferred", {"deliver", "a", "b", "--deferred"}},
        UsageCase{"send_unknown_option", {"send", "a", "b", "--later"}},
        UsageCase{"poll_without_id", {"poll", "--once"}},
        UsageCase{"reboot_two_ids", {"reboot", "a", "b"}},
        UsageCase{"commune_two_operands", {"live", "commune", "a", "b"}},
        UsageCase{"signoff_flag_and_two_ids", {"live", "signoff", "true", "a", "b"}},
        UsageCase{"signoff_two_ids", {"live", "signoff", "a", "b"}},
        UsageCase{"session_resume_operand", {"session-resume", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelpTest, PrintsCommandsOnStdoutWithoutUsageMarker) {
  ToolSandbox sandbox;
  const auto result = sandbox.run({"--help"});
  EXPECT_EQ(result.status.code, 0);
  for (const char* command :
       {"setup", "stop", "list", "deliver", "send", "reply", "poll", "session-resume",
        "cleanup-session", "reboot", "live commune", "live psyche-download", "live signoff"}) {
    EXPECT_TRUE(contains(result.out, command)) << command;
  }
  // Nothing was set up here, so a data root could only come from the help command itself.
  EXPECT_FALSE(fs::exists(sandbox.data_root()));
}

TEST(HelpTest, NoHelpFormShowsTheUsageMarker) {
  ToolSandbox sandbox;
  // The first list names its type because the element type is deduced from it; the plain braces
  // after it convert to that type. The last case has --help behind an operand, where it must still
  // win over polling.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"live", "--help"},
                                               {"send", "--help"},
                                               {"poll", "bird", "--help"}}) {
    const auto result = sandbox.run(args);
    EXPECT_EQ(result.status.code, 0) << args.front();
    EXPECT_FALSE(result.out.empty()) << args.front();
    // Both streams are searched at once: the marker is reserved for usage errors, which end with 2
    // and not 0.
    EXPECT_FALSE(contains(result.out.str() + result.err.str(), "Usage:")) << result.out;
    EXPECT_FALSE(contains(result.out.str() + result.err.str(), "usage:")) << result.out;
  }
  EXPECT_FALSE(fs::exists(sandbox.data_root()));
}

struct BadId {
  const char* name;
  std::string id;
};

// Some of these would lead elsewhere as part of a path, such as ".." or "a/b". The control case is
// joined from two pieces because a hex escape takes every hex digit that follows: "a\x01b" would
// be "a" and the single byte 0x1B.
const BadId kBadIds[] = {
    {"empty", ""},
    {"dot", "."},
    {"dot_dot", ".."},
    {"slash", "a/b"},
    {"parent_path", "../escape"},
    {"backslash", "a\\b"},
    {"colon", "c:x"},
    {"control", std::string("a\x01") + "b"},
    {"newline", "a\nb"},
#ifndef _WIN32
    // Windows command lines are UTF-16: such bytes cannot reach the tool there.
    {"not_utf8", "a\xff"},
#endif
};

// Each command with the bad id put into one operand position; "target" is a registered perch
// and "me" has a message from it, so only the bad id can make the command fail.
struct IdCommand {
  const char* name;
  // Lambdas without captures convert to this plain function pointer.
  std::vector<std::string> (*args)(const std::string& id);
};

const IdCommand kIdCommands[] = {
    {"setup",
     [](const std::string& id) {
       return std::vector<std::string>{"setup", id};
     }},
    {"stop",
     [](const std::string& id) {
       return std::vector<std::string>{"stop", id};
     }},
    {"deliver_target",
     [](const std::string& id) {
       return std::vector<std::string>{"deliver", id, "me"};
     }},
    {"deliver_from",
     [](const std::string& id) {
       return std::vector<std::string>{"deliver", "target", id};
     }},
    {"send_from",
     [](const std::string& id) {
       return std::vector<std::string>{"send", "target", id, "--deferred"};
     }},
    {"reply_my_id",
     [](const std::string& id) {
       return std::vector<std::string>{"reply", "target", id};
     }},
    {"poll_setup",
     [](const std::string& id) {
       return std::vector<std::string>{"poll", id, "--setup"};
     }},
    {"reboot",
     [](const std::string& id) {
       return std::vector<std::string>{"reboot", id};
     }},
    {"commune",
     [](const std::string& id) {
       return std::vector<std::string>{"live", "commune", id};
     }},
    {"signoff",
     [](const std::string& id) {
       return std::vector<std::string>{"live", "signoff", "true", id};
     }},
};

// Each command meets each bad id: 10 commands and 10 ids give 100 tests, 90 on Windows, where one
// id is left out.
class InvalidIdTest : public ::testing::TestWithParam<std::tuple<IdCommand, BadId>> {};

TEST_P(InvalidIdTest, RejectedWithExitTwoAndNothingWritten) {
  const auto& [command, bad] = GetParam();
  ToolSandbox sandbox;
  sandbox.must({"setup", "target"});
  sandbox.must({"setup", "me"});
  sandbox.must({"deliver", "me", "target"}, std::string("hi\n"));
  // Taken after the preparations, so the comparison at the end covers the rejected command alone.
  const auto before = snapshot(sandbox.home());

  const auto result = sandbox.run(command.args(bad.id), std::string("body\n"));
  EXPECT_EQ(result.status.code, 2) << result.err;
  // Exit code 2 also stands for usage errors, so the text has to tell the two apart. The opening
  // quote is expected even for the empty id.
  EXPECT_TRUE(contains(result.err, "invalid perch id '")) << result.err;
  EXPECT_FALSE(contains(result.err, "Usage:")) << result.err;
  EXPECT_EQ(snapshot(sandbox.home()), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, InvalidIdTest,
                         ::testing::Combine(::testing::ValuesIn(kIdCommands),
                                            ::testing::ValuesIn(kBadIds)),
                         [](const auto& info) {
                           // Gives names such as deliver_from_dot_dot, which gtest needs to be
                           // unique.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST(InvalidIdTest, MessageShowsControlCharactersEscaped) {
  ToolSandbox sandbox;
  const auto result = sandbox.run({"setup", "a\nb"});
  EXPECT_EQ(result.status.code, 2);
  // The line feed is shown as the four characters \x0A, so the id stays on one line; the doubled
  // backslash in the literal stands for one.
  EXPECT_TRUE(contains(result.err, "invalid perch id 'a\\x0Ab'")) << result.err;
}

}  // namespace
}  // namespace nerb::tool::test
