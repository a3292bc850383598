// poll as a running receiver: woken by senders, held back by deferred sends, ended by stop,
// and losing nothing when killed.
#include <gtest/gtest.h>

#include <thread>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

TEST(PollTest, RefusesUnknownAndOfflinePerch) {
  ToolSandbox sandbox;
  const auto unknown = sandbox.run({"poll", "ghost", "--once"});
  EXPECT_EQ(unknown.status.code, 1);
  EXPECT_TRUE(contains(unknown.err, "NO_PERCH:ghost")) << unknown.err;
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("ghost")));

  sandbox.must({"setup", "bird"});
  sandbox.must({"deliver", "bird", "someone"}, std::string("waiting\n"));
  sandbox.must({"stop", "bird"});
  const auto offline = sandbox.run({"poll", "bird", "--once"});
  EXPECT_EQ(offline.status.code, 1);
  EXPECT_EQ(offline.out, "");
  EXPECT_FALSE(contains(offline.err, "Usage:")) << offline.err;
}

TEST(PollTest, WaitingReceiverIsWokenByDelivery) {
  ToolSandbox sandbox;
  Receiver receiver(sandbox.spec({"poll", "bird", "--setup", "--once"}));
  ASSERT_TRUE(wait_for_file(sandbox.perch_dir("bird") / "wake.port"));

  const auto sent = sandbox.run({"deliver", "bird", "sender"}, std::string("hello via tcp\n"));
  EXPECT_EQ(sent.status.code, 0);
  EXPECT_TRUE(contains(sent.err, "SENT:bird")) << sent.err;
  const auto output = receiver.finish();
  EXPECT_EQ(output.status.code, 0) << output.err;
  EXPECT_TRUE(contains(output.err, "READY:bird")) << output.err;
  EXPECT_EQ(output.out, "hello via tcp\n__REPLY_TO__:sender\n");
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("bird") / "wake.port"));
}

TEST(PollTest, StopEndsAWaitingReceiverAndLosesNothing) {
  ToolSandbox sandbox;
  Receiver receiver(sandbox.spec({"poll", "bird", "--setup"}));
  ASSERT_TRUE(wait_for_file(sandbox.perch_dir("bird") / "wake.port"));
  // Without --once the receiver keeps going after a batch.
  sandbox.must({"deliver", "bird", "a"}, std::string("one\n"));
  sandbox.must({"deliver", "bird", "b"}, std::string("two\n"));
  sandbox.must({"stop", "bird"});
  const auto output = receiver.finish();
  EXPECT_EQ(output.status.code, 0) << output.err;
  EXPECT_FALSE(fs::exists(sandbox.perch_dir("bird") / "wake.port"));

  // What the stopped receiver did not hand out is still in the spool.
  sandbox.must({"deliver", "bird", "c"}, std::string("end\n"));
  const auto rest = sandbox.run({"poll", "bird", "--setup", "--once"});
  EXPECT_EQ(output.out.str() + rest.out.str(),
            "one\n__REPLY_TO__:a\ntwo\n__REPLY_TO__:b\nend\n__REPLY_TO__:c\n");
}

TEST(PollTest, DeferredSendsWaitForANormalOneThenAllGoOutInOrder) {
  ToolSandbox sandbox;
  Receiver receiver(sandbox.spec({"poll", "parent", "--setup", "--once"}));
  ASSERT_TRUE(wait_for_file(sandbox.perch_dir("parent") / "wake.port"));

  // --deferred is accepted in any position after the command.
  sandbox.must({"send", "--deferred", "parent", "notifier"}, std::string("DEFERRED_ONE\n"));
  sandbox.must({"send", "parent", "--deferred", "notifier"}, std::string("DEFERRED_TWO"));
  sandbox.must({"send", "parent", "other", "--deferred"}, std::string("DEFERRED_THREE\n"));
  // Time for a receiver that wrongly wakes to show it; a correct one simply keeps waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(receiver.exited()) << "a deferred send woke the receiver";

  sandbox.must({"send", "parent", "notifier"}, std::string("REAL_MESSAGE\n"));
  const auto output = receiver.finish();
  EXPECT_EQ(output.status.code, 0) << output.err;
  const std::vector<HandedOut> expected = {{"DEFERRED_ONE\n", "notifier"},
                                           {"DEFERRED_TWO\n", "notifier"},
                                           {"DEFERRED_THREE\n", "other"},
                                           {"REAL_MESSAGE\n", "notifier"}};
  EXPECT_EQ(parse_handed_out(output.out), expected);
}

TEST(PollTest, SpoolOfDeferredOnlyIsNotHandedOutByItself) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "parent"});
  sandbox.must({"send", "parent", "n", "--deferred"}, std::string("held\n"));
  Receiver receiver(sandbox.spec({"poll", "parent", "--once"}));
  ASSERT_TRUE(wait_for_file(sandbox.perch_dir("parent") / "wake.port"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(receiver.exited()) << "a deferred message went out on its own";
  sandbox.must({"deliver", "parent", "n"}, std::string("go\n"));
  const auto output = receiver.finish();
  EXPECT_EQ(output.out, "held\n__REPLY_TO__:n\ngo\n__REPLY_TO__:n\n");
}

// The receiver is stopped while a large message is still on its way out through a full pipe:
// that message and the later ones stay in the spool for the next receiver.
TEST(PollTest, KilledReceiverLosesNothing) {
  ToolSandbox sandbox;
  sandbox.must({"setup", "bird"});
  const std::size_t kBodySize = 256 * 1024;
  std::vector<std::string> bodies;
  for (char fill : {'A', 'B', 'C', 'D'}) {
    bodies.push_back(std::string(kBodySize - 1, fill) + "\n");
    sandbox.must({"deliver", "bird", std::string("s") + fill}, bodies.back());
  }
  const std::string first_block = bodies[0] + "__REPLY_TO__:sA\n";

  std::string seen;
  {
    Receiver receiver(sandbox.spec({"poll", "bird", "--once"}));
    auto out = receiver.child().take_stdout();
    ASSERT_TRUE(out.has_value());
    // All of the first message and a part of the second; the rest cannot leave the pipe.
    std::vector<char> buffer(65536);
    while (seen.size() <= first_block.size()) {
      const std::size_t got = out->read_some(buffer);
      ASSERT_GT(got, 0u) << "receiver ended early";
      seen.append(buffer.data(), got);
    }
    receiver.child().terminate();
    receiver.finish();
  }
  ASSERT_TRUE(seen.starts_with(first_block));

  const auto rest = sandbox.run({"poll", "bird", "--once"});
  ASSERT_EQ(rest.status.code, 0) << rest.err;
  // The first message was removed before the second began to go out, so it is not repeated.
  const std::vector<HandedOut> handed = parse_handed_out(rest.out);
  const std::vector<HandedOut> expected = {{bodies[1], "sB"}, {bodies[2], "sC"}, {bodies[3], "sD"}};
  EXPECT_TRUE(handed == expected) << "second receiver got " << handed.size() << " messages";
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("bird") / "inbox"));
}

}  // namespace
}  // namespace nerb::tool::test
