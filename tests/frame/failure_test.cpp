#include "frame/failure.h"

#include <gtest/gtest.h>

namespace nerb::frame {
namespace {

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const CheckFailure& failure) {
    return failure.message();
  }
  return "<no failure>";
}

TEST(FailureForms, CapturedTextFollowsLeadInDirectly) {
  EXPECT_EQ(failure_of([] { expect_contains("STOPPED:x\n", "READY:testid", "lead, got: "); }),
            "lead, got: STOPPED:x\n");
  EXPECT_EQ(failure_of([] { expect_contains("", "READY:testid", "lead, got: "); }), "lead, got: ");
  EXPECT_EQ(failure_of([] { expect_not_contains("a Usage: b", "Usage:", "no usage: "); }),
            "no usage: a Usage: b");
}

TEST(FailureForms, HoldingAssertionsDoNotFail) {
  EXPECT_EQ(failure_of([] { expect_contains("x\nREADY:testid\ny", "READY:testid", "l"); }),
            "<no failure>");
  EXPECT_EQ(failure_of([] { expect_not_contains("usage:", "Usage:", "l"); }), "<no failure>");
  EXPECT_EQ(failure_of([] { expect_exit_code(-1, -1, "m"); }), "<no failure>");
}

TEST(FailureForms, ContainsIsExactAndCaseSensitive) {
  EXPECT_TRUE(contains("xxSENT:recvrxx", "SENT:recvr"));
  EXPECT_FALSE(contains("sent:recvr", "SENT:recvr"));
  EXPECT_FALSE(contains("SENT: recvr", "SENT:recvr"));
  EXPECT_FALSE(contains("", "x"));
}

TEST(FailureForms, EqualityFormShowsBothValues) {
  EXPECT_EQ(failure_of([] { expect_exit_code(2, 0, "setup should exit 0"); }),
            "assertion `left == right` failed: setup should exit 0\n  left: 2\n right: 0");
  EXPECT_EQ(failure_of([] { expect_exit_code(-1, 0, ""); }),
            "assertion `left == right` failed\n  left: -1\n right: 0");
}

TEST(FailureForms, CapturedTextWithNulCharactersIsKeptWhole) {
  const std::string text("before\0after", 12);
  EXPECT_EQ(failure_of([&] { expect_contains(text, "READY:", "got: "); }), "got: " + text);
}

TEST(FailureForms, LaunchFailureAppendsTheErrorDescription) {
  EXPECT_EQ(failure_of([] { fail_launch("deliver failed", "no such file"); }),
            "deliver failed: no such file");
}

}  // namespace
}  // namespace nerb::frame
