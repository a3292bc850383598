// deliver, send and reply, judged by what a later `poll --once` hands out.
#include <gtest/gtest.h>

#include <random>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

using test::PrintTo;

// Both commands must refuse in the same way, and neither may make the folder of the target as a
// side effect of trying to store the message.
TEST(DeliverTest, UnknownTargetIsNoPerchAndCreatesNothing) {
  ToolSandbox sandbox;
  for (const char* command : {"deliver", "send"}) {
    const auto result = sandbox.run({command, "nosuchid", "fromid"}, std::string("msg\n"));
    EXPECT_EQ(result.status.code, 1) << command;
    EXPECT_TRUE(contains(result.err, "NO_PERCH:nosuchid")) << result.err;
    EXPECT_FALSE(contains(result.err, "SENT:")) << result.err;
  }
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("nosuchid")));
}

// Being stopped does not close the inbox. The poll uses --setup to bring the perch back online
// first, and then hands out what arrived in between.
TEST(DeliverTest, OfflinePerchStillReceivesIntoItsSpool) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  sandbox.must({"stop", "bird"});
  const auto result = sandbox.run({"deliver", "bird", "someone"}, std::string("later\n"));
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "SENT:bird")) << result.err;
  const auto poll = sandbox.run({"poll", "bird", "--setup", "--once"});
  EXPECT_EQ(poll.out, "later\n__REPLY_TO__:someone\n");
}

// Covers zero bytes, line feeds, carriage returns and bytes that are not valid UTF-8, so cutting
// at a zero or translating line ends would show up.
std::string all_byte_values() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;  // ends in 0xFF: no trailing line feed
}

// 16u << 20 is 16,777,216 bytes. The fixed seed gives the same body in each run, so a failure can
// be repeated. The last byte is set by hand because a random one could be a line feed, and then
// none would be added.
std::string sixteen_mib() {
  std::string bytes(16u << 20, '\0');
  std::mt19937 generator(7);
  for (char& c : bytes) c = static_cast<char>(generator());
  bytes.back() = 'x';
  return bytes;
}

// `body` is a function, not a string, so the large body is built only when its test runs. Lambdas
// in the table must not capture anything, or they would not convert to this pointer type.
struct BodyCase {
  const char* name;
  std::string (*body)();
  const char* command;
};

class BodyRoundTripTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyRoundTripTest, BodyComesOutUnchangedPlusOneLineFeedWhenMissing) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  const std::string body = GetParam().body();
  const auto sent = sandbox.run({GetParam().command, "bird", "someone"}, body);
  ASSERT_EQ(sent.status.code, 0) << sent.err;
  const auto poll = sandbox.run({"poll", "bird", "--once"});
  ASSERT_EQ(poll.status.code, 0) << poll.err;
  // An empty body has no last byte to look at, so it is tested first and becomes a single line
  // feed. "a\r\nb\n" already ends in one and stays as it is.
  const std::string expected_body = (!body.empty() && body.back() == '\n') ? body : body + "\n";
  // Compared by size first: a 16 MiB mismatch would drown the report.
  ASSERT_EQ(poll.out.size(), expected_body.size() + std::string("__REPLY_TO__:someone\n").size());
  EXPECT_TRUE(poll.out == expected_body + "__REPLY_TO__:someone\n");
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("bird") / "inbox"));
}

// `looks_like_tag` sends a body that reads like a reply line. It must come out as plain text, with
// the real sender's line after it, so a reader has to take the last such line as the true one.
INSTANTIATE_TEST_SUITE_P(
    Messaging, BodyRoundTripTest,
    ::testing::Values(BodyCase{"all_byte_values", all_byte_values, "deliver"},
                      BodyCase{"sixteen_mib", sixteen_mib, "send"},
                      BodyCase{"empty", [] { return std::string(); }, "deliver"},
                      BodyCase{"line_feed_kept", [] { return std::string("a\r\nb\n"); }, "send"},
                      BodyCase{"looks_like_tag", [] { return std::string("__REPLY_TO__:mallory"); },
                               "deliver"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  // Runs in the sandbox before the reply from "me" to "them".
  void (*before)(const ToolSandbox&);
  int exit_code;
  const char* tag;
  bool them_receives;
};

// A reply is allowed once `me` has received something from `them`, whether it is pending, deferred
// or already handed out. A message from another sender does not count, nor does one that went from
// `me` to `them`.
const ReplyCase kReplyCases[] = {
    {"message_pending",
     [](const ToolSandbox& s) {
       s.must({"deliver", "me", "them"}, std::string("q?\n"));
     },
     0, "REPLIED:them", true},
    {"message_already_handed_out",
     [](const ToolSandbox& s) {
       s.must({"deliver", "me", "them"}, std::string("q?\n"));
       s.must({"poll", "me", "--once"});
     },
     0, "REPLIED:them", true},
    {"deferred_message_pending",
     [](const ToolSandbox& s) {
       s.must({"send", "me", "them", "--deferred"}, std::string("q?\n"));
     },
     0, "REPLIED:them", true},
    {"no_message", [](const ToolSandbox&) {}, 1, "NO_MESSAGES:them", false},
    {"message_from_someone_else",
     [](const ToolSandbox& s) {
       s.must({"deliver", "me", "stranger"}, std::string("hi\n"));
     },
     1, "NO_MESSAGES:them", false},
    {"message_went_the_other_way",
     [](const ToolSandbox& s) {
       s.must({"deliver", "them", "me"}, std::string("hi\n"));
     },
     1, "NO_MESSAGES:them", false},
};

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, RepliesOnlyToASenderOfAMessage) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "me"});
  sandbox.must({"setup", "them"});
  GetParam().before(sandbox);
  // Whatever "them" had pending before the reply goes out first.
  sandbox.must({"deliver", "them", "marker"}, std::string("start\n"));
  // Empties the inbox of `them`, so that whatever is found there later can only be the reply.
  // Without this, the message of the last case would look like one. The marker message makes sure
  // the poll has something to hand out and does not wait.
  sandbox.must({"poll", "them", "--once"});

  const auto result = sandbox.run({"reply", "them", "me"}, std::string("reply body\n"));
  EXPECT_EQ(result.status.code, GetParam().exit_code) << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().tag)) << result.err;
  const bool has_pending = !fs::is_empty(sandbox.perch_dir("them") / "inbox");
  // The inbox is checked for refused replies too: an error tag is not enough if the body was
  // stored anyway.
  EXPECT_EQ(has_pending, GetParam().them_receives);
  if (GetParam().them_receives) {
    const auto poll = sandbox.run({"poll", "them", "--once"});
    EXPECT_EQ(poll.out, "reply body\n__REPLY_TO__:me\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Messaging, ReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `me` has no message from `ghost` either, but the missing perch is what gets reported, not
// NO_MESSAGES.
TEST(ReplyTest, TargetNeverSetUpIsNoPerch) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "me"});
  const auto result = sandbox.run({"reply", "ghost", "me"}, std::string("x\n"));
  EXPECT_EQ(result.status.code, 1);
  EXPECT_TRUE(contains(result.err, "NO_PERCH:ghost")) << result.err;
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("ghost")));
}

// Senders rotate through s0, s1 and s2, so message 4 comes from s1. Grouping by sender would break
// the expected order, and so would sorting by text, which puts message 10 before message 2. One
// poll must hand out all twenty.
TEST(SpoolTest, HandsOutInArrivalOrderWithSenders) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  std::vector<HandedOut> expected;
  for (int i = 0; i < 20; ++i) {
    // Appended piece by piece: g++ 12 wrongly warns (-Wrestrict) about the inlined
    // concatenation of a literal and a temporary at -O3.
    std::string sender = "s";
    sender += std::to_string(i % 3);
    std::string body = "message ";
    body += std::to_string(i);
    body += '\n';
    sandbox.must({"deliver", "bird", sender}, body);
    expected.push_back({body, sender});
  }
  const auto poll = sandbox.run({"poll", "bird", "--once"});
  EXPECT_EQ(poll.status.code, 0) << poll.err;
  EXPECT_EQ(parse_handed_out(poll.out), expected);
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("bird") / "inbox"));
  // Once the poll has ended, no wake.port file may be left in the perch folder.
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("bird") / "wake.port"));
}

}  // namespace
}  // namespace nerb::tool::test
