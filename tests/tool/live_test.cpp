// live commune, live psyche-download and live signoff.
#include <gtest/gtest.h>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// Four perches are set up, the sender does not count and `gone` is stopped, so the reported number
// is 2. The message has no line feed at its end; the poll adds one before the reply tag.
TEST(LiveCommuneTest, PostsToEveryOtherOnlinePerch) {
  ToolSandbox sandbox;
  for (const char* id : {"self", "peer1", "peer2", "gone"}) sandbox.must({"setup", id});
  sandbox.must({"stop", "gone"});

  const auto result = sandbox.run({"live", "commune", "self"}, std::string("my commune message"));
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "COMMUNED:self:2")) << result.err;
  for (const char* peer : {"peer1", "peer2"}) {
    const auto poll = sandbox.run({"poll", peer, "--once"});
    EXPECT_EQ(poll.out, "my commune message\n__REPLY_TO__:self\n") << peer;
  }
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("self") / "inbox"));
  // An offline perch is skipped, although a direct `deliver` to it would be accepted.
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("gone") / "inbox"));
}

// The argument `hello` is an id and the message comes from standard input. The sender is checked
// before anything is posted, so the online peer gets nothing.
TEST(LiveCommuneTest, UnknownSelfIsNoPerch) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "peer"});
  const auto result = sandbox.run({"live", "commune", "hello"}, std::string("world"));
  EXPECT_EQ(result.status.code, 1);
  EXPECT_TRUE(contains(result.err, "NO_PERCH:hello")) << result.err;
  // Leaving out the first letter lets the check catch both `Usage:` and `usage:`.
  EXPECT_FALSE(contains(result.err, "sage:")) << result.err;
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("peer") / "inbox"));
}

// One ordinary and one deferred message are waiting and both are counted, which gives 2. Nothing
// is polled before the call, since that would hand messages out and change the count.
TEST(LivePsycheDownloadTest, PrintsRecordAndPendingCount) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "self"}, std::nullopt, std::string("sess"));
  sandbox.must({"deliver", "self", "a"}, std::string("1\n"));
  sandbox.must({"send", "self", "b", "--deferred"}, std::string("2\n"));
  // Found through the session, as a live agent calls it.
  const auto result = sandbox.run({"live", "psyche-download"}, std::nullopt, std::string("sess"));
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "\"nerb_id\":\"self\"")) << result.out;
  EXPECT_TRUE(contains(result.out, "\"session_id\":\"sess\"")) << result.out;
  EXPECT_TRUE(contains(result.out, "\"pending_messages\":2")) << result.out;

  // An id given as an argument is looked up as it is, and an unknown one is an error.
  const auto unknown = sandbox.run({"live", "psyche-download", "ghost"});
  EXPECT_EQ(unknown.status.code, 1);
  EXPECT_TRUE(contains(unknown.err, "NO_PERCH:ghost")) << unknown.err;
}

// `stops` tells whether the perch is expected to be offline afterwards; leaving the registry is
// expected in each case.
struct SignoffCase {
  const char* name;
  std::vector<std::string> args;
  bool stops;
};

class LiveSignoffTest : public ::testing::TestWithParam<SignoffCase> {};

// The registry is compared as exact text. `self` leaves ids, and last_used becomes empty because
// it named the perch that left. `other` and the unknown member `note` must come through unchanged,
// in the same order and without added white space.
TEST_P(LiveSignoffTest, LeavesRegistryKeepingOtherMembers) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "self"});
  sandbox.must({"setup", "true"});  // a perch named like the flag is never taken for it
  sandbox.write(sandbox.registry_file(),
                R"({"ids":["other","self"],"last_used":"self","note":{"keep":true}})");

  const auto result = sandbox.run(GetParam().args);
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "SIGNED_OFF:self")) << result.err;
  EXPECT_EQ(read_file(sandbox.registry_file()),
            R"({"ids":["other"],"last_used":"","note":{"keep":true}})");
  EXPECT_EQ(fs::exists(sandbox.perch_dir("self") / "ready"), !GetParam().stops);
  EXPECT_TRUE(fs::exists(sandbox.perch_dir("true") / "ready"));
}

// Only the word true before the id stops the perch; false and no flag both leave it online. In the
// last case true is the sole argument and still counts as the flag, although a perch has that
// name, so the id comes from last_used.
INSTANTIATE_TEST_SUITE_P(
    Live, LiveSignoffTest,
    ::testing::Values(SignoffCase{"true_explicit", {"live", "signoff", "true", "self"}, true},
                      SignoffCase{"false_explicit", {"live", "signoff", "false", "self"}, false},
                      SignoffCase{"no_flag_explicit", {"live", "signoff", "self"}, false},
                      // Resolved through the registry's last_used.
                      SignoffCase{"true_resolved", {"live", "signoff", "true"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Signing off without a registry is no error: there is nothing to take the id out of, so no file
// is made, but the perch is still stopped as asked.
TEST(LiveSignoffTest, MissingRegistryIsNotCreated) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "self"});
  const auto result = sandbox.run({"live", "signoff", "true", "self"});
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_FALSE(fs::exists(sandbox.registry_file()));
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("self") / "ready"));
}

}  // namespace
}  // namespace nerb::tool::test
