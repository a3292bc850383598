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

CapturedResult exited(std::int32_t code) {
  return captured_result(code, platform::ByteBuffer(), platform::ByteBuffer());
}

TEST(FailureForms, CapturedTextFollowsLeadInDirectly) {
  EXPECT_EQ(failure_of(
                [] { expect_contains(DecodedText("STOPPED:x\n"), "READY:testid", "lead, got: "); }),
            "lead, got: STOPPED:x\n");
  EXPECT_EQ(failure_of([] { expect_contains(DecodedText(""), "READY:testid", "lead, got: "); }),
            "lead, got: ");
  EXPECT_EQ(
      failure_of([] { expect_not_contains(DecodedText("a Usage: b"), "Usage:", "no usage: "); }),
      "no usage: a Usage: b");
}

TEST(FailureForms, HoldingAssertionsDoNotFail) {
  EXPECT_EQ(
      failure_of([] { expect_contains(DecodedText("x\nREADY:testid\ny"), "READY:testid", "l"); }),
      "<no failure>");
  EXPECT_EQ(failure_of([] { expect_not_contains(DecodedText("usage:"), "Usage:", "l"); }),
            "<no failure>");
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(-1), -1, "m"); }), "<no failure>");
}

// Every text assertion fails in the captured-text form, whichever test of the text it makes.
TEST(FailureForms, AnyAndNoneOfSeveralNeedlesFailInTheCapturedTextForm) {
  const DecodedText text("strict first message\n__REPLY_TO__:firstsender\n");
  EXPECT_EQ(failure_of([&] {
              expect_contains_any(text, {"strict first", "nobody"}, "l: ");
            }),
            "<no failure>");
  EXPECT_EQ(failure_of([&] {
              expect_contains_any(text, {"second", "__REPLY_TO__:x"}, "l: ");
            }),
            "l: " + std::string(text.view()));
  EXPECT_EQ(failure_of([&] {
              expect_contains_none(text, {"second", "nobody"}, "l: ");
            }),
            "<no failure>");
  EXPECT_EQ(failure_of([&] {
              expect_contains_none(text, {"second", "firstsender"}, "l: ");
            }),
            "l: " + std::string(text.view()));
  EXPECT_EQ(failure_of([&] { expect_text(text, {"x"}, Wanted::present, false, "own test: "); }),
            "own test: " + std::string(text.view()));
  EXPECT_TRUE(judge(text, {"x"}, Wanted::absent, false));
  EXPECT_FALSE(judge(text, {"x"}, Wanted::absent, true));
}

TEST(FailureForms, ContainsIsExactAndCaseSensitive) {
  EXPECT_TRUE(contains("xxSENT:recvrxx", "SENT:recvr"));
  EXPECT_FALSE(contains("sent:recvr", "SENT:recvr"));
  EXPECT_FALSE(contains("SENT: recvr", "SENT:recvr"));
  EXPECT_FALSE(contains("", "x"));
}

TEST(FailureForms, EqualityFormShowsBothValues) {
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(2), 0, "setup should exit 0"); }),
            "assertion `left == right` failed: setup should exit 0\n  left: 2\n right: 0");
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(-1), 0, ""); }),
            "assertion `left == right` failed\n  left: -1\n right: 0");
}

TEST(FailureForms, CapturedTextWithNulCharactersIsKeptWhole) {
  const std::string text("before\0after", 12);
  EXPECT_EQ(failure_of([&] { expect_contains(DecodedText(text), "READY:", "got: "); }),
            "got: " + text);
}

// A decoded stream is judged as text whether it views the captured bytes or holds its own
// decoded copy; either way the message is the lead-in and the whole decoded text.
TEST(FailureForms, DecodedStreamsGiveTheSameMessageViewedOrCopied) {
  struct Case {
    std::string bytes;
    std::string text;
    bool copied;
  };
  const std::string long_invalid = std::string(1000, 'x') + "\xFF" + std::string(1000, 'y');
  for (const Case& c :
       {Case{"STOPPED:x\n", "STOPPED:x\n", false},
        Case{"a\xFF\xFE b", "a\xEF\xBF\xBD\xEF\xBF\xBD b", true},
        Case{long_invalid, std::string(1000, 'x') + "\xEF\xBF\xBD" + std::string(1000, 'y'), true},
        Case{"", "", false}}) {
    const CapturedResult result =
        captured_result(0, platform::ByteBuffer(), platform::ByteBuffer(c.bytes));
    EXPECT_EQ(result.decoded_stderr().owns_copy(), c.copied);
    EXPECT_EQ(result.decoded_stderr().view(), c.text);
    EXPECT_EQ(failure_of(
                  [&] { expect_contains(result.decoded_stderr(), "READY:testid", "lead, got: "); }),
              "lead, got: " + c.text);
    EXPECT_EQ(failure_of([&] {
                expect_not_contains(result.decoded_stderr(), c.text.substr(0, 1), "no: ");
              }),
              "no: " + c.text);
  }
}

TEST(FailureForms, LaunchFailureAppendsTheErrorDescription) {
  EXPECT_EQ(failure_of([] { fail_launch("deliver failed", "no such file"); }),
            "deliver failed: no such file");
}

}  // namespace
}  // namespace nerb::frame
