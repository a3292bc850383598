// Many senders at once to one perch with one receiver running.
#include <gtest/gtest.h>

#include <thread>

#include "tests/tool/tool_sandbox.h"

namespace nerb::tool::test {
namespace {

constexpr int kSenders = 8;
constexpr int kMessagesPerSender = 200;

std::string sender_name(int sender) {
  return "sender" + std::to_string(sender);
}

// Bodies of different lengths, each naming its sender and number, some without a line feed.
std::string body_of(int sender, int number) {
  // Sender 2's message 5 is "sender2#5:", then (655 + 34) % 2000 = 689 times 'c', then a line
  // feed, as 5 is no multiple of 3.
  std::string body = sender_name(sender) + "#" + std::to_string(number) + ":";
  body.append(static_cast<std::size_t>((number * 131 + sender * 17) % 2000), 'a' + sender);
  if (number % 3 != 0) body += "\n";
  return body;
}

TEST(ConcurrencyTest, EveryMessageHandedOutExactlyOnceIntactAndInSenderOrder) {
  ToolSandbox sandbox;
  Receiver receiver(sandbox.spec({"poll", "hub", "--setup"}));
  // The receiver is started before the first message is sent; this file is taken as the sign that
  // it is up.
  ASSERT_TRUE(wait_for_file(sandbox.perch_dir("hub") / "wake.port"));

  // One list per thread, read only after the joins, so no lock is needed.
  std::vector<std::vector<std::string>> failures(kSenders);
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    senders.emplace_back([&sandbox, &failures, sender] {
      // Each deliver ends before the same sender starts its next one, which fixes the order within
      // a sender; between senders there is none.
      for (int number = 0; number < kMessagesPerSender; ++number) {
        const auto result =
            sandbox.run({"deliver", "hub", sender_name(sender)}, body_of(sender, number));
        if (result.status.code != 0 || !contains(result.err, "SENT:hub")) {
          failures[sender].push_back(result.err.str());
        }
      }
    });
  }
  for (std::thread& thread : senders) thread.join();
  for (int sender = 0; sender < kSenders; ++sender) {
    // front() is reached only when the list is not empty, because gtest evaluates the streamed
    // text on failure alone.
    EXPECT_TRUE(failures[sender].empty()) << sender_name(sender) << ": " << failures[sender].size()
                                          << " failed, first: " << failures[sender].front();
  }

  sandbox.must({"stop", "hub"});
  const auto running = receiver.finish();
  ASSERT_EQ(running.status.code, 0) << running.err;
  // Whatever the stopped receiver had not handed out yet, a second one drains.
  sandbox.must({"deliver", "hub", "closer"}, std::string("END\n"));
  const auto rest = sandbox.run({"poll", "hub", "--setup", "--once"});
  ASSERT_EQ(rest.status.code, 0) << rest.err;

  std::vector<HandedOut> handed = parse_handed_out(running.out);
  const std::vector<HandedOut> drained = parse_handed_out(rest.out);
  handed.insert(handed.end(), drained.begin(), drained.end());
  // 8 * 200 = 1600 messages and the closing one. END was sent after all the others, so it has to
  // come last.
  ASSERT_EQ(handed.size(), static_cast<std::size_t>(kSenders * kMessagesPerSender + 1));
  EXPECT_EQ(handed.back(), (HandedOut{"END\n", "closer"}));
  handed.pop_back();

  std::vector<int> next(kSenders, 0);
  for (const HandedOut& message : handed) {
    const std::size_t hash = message.body.find('#');
    ASSERT_NE(hash, std::string::npos) << message.body;
    // "sender3#17:" has its hash at 7, so the text from 6 up to it gives 3, and stoi stops at the
    // colon after 17. The range is checked before `sender` is used as an index.
    const int sender = std::stoi(message.body.substr(6, hash - 6));
    ASSERT_GE(sender, 0);
    ASSERT_LT(sender, kSenders);
    const int number = std::stoi(message.body.substr(hash + 1));
    // In sender order, so also no repeats and no gaps once all are counted.
    ASSERT_EQ(number, next[sender]) << sender_name(sender);
    ++next[sender];
    std::string expected = body_of(sender, number);
    // Bodies sent without a line feed, those with a number divisible by 3, are expected with one
    // added.
    if (expected.back() != '\n') expected += "\n";
    ASSERT_EQ(message.body, expected);
    ASSERT_EQ(message.sender, sender_name(sender));
  }
  EXPECT_EQ(next, std::vector<int>(kSenders, kMessagesPerSender));
  EXPECT_TRUE(fs::is_empty(sandbox.perch_dir("hub") / "inbox"));
}

}  // namespace
}  // namespace nerb::tool::test
