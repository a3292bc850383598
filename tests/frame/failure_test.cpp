/*
 * Pins down the exact messages of the frame's assertions and the data they record when they fail.
 * Most tests pass an assertion to failure_of, which turns the thrown CheckFailure into its
 * message, and compare that with the full expected string. The recording test also binds a check
 * context, through which a failing assertion reaches the transcript without being given it. judge
 * is tested apart, as it returns its verdict instead of throwing.
 */
#include "frame/failure.h"

#include <gtest/gtest.h>

#include "harness/check_context.h"

namespace nerb::frame {
namespace {

// Only CheckFailure is caught, so another exception still breaks the test. The fixed string for no
// failure lets a passing assertion be compared in the same way as a failing one.
std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const CheckFailure& failure) {
    return failure.message();
  }
  return "<no failure>";
}

// Both streams are empty, as the exit code assertions under test need only the code.
CapturedResult exited(std::int32_t code) {
  return captured_result(code, platform::ByteBuffer(), platform::ByteBuffer());
}

TEST(FailureForms, CapturedTextFollowsLeadInDirectly) {
  EXPECT_EQ(failure_of(
                [] { expect_contains(DecodedText("STOPPED:x\n"), "READY:testid", "lead, got: "); }),
            "lead, got: STOPPED:x\n");
  // Empty text still fails in the same form, and the message is then the lead-in alone.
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
  // The search is case-sensitive, so "usage:" does not count as the unwanted "Usage:".
  EXPECT_EQ(failure_of([] { expect_not_contains(DecodedText("usage:"), "Usage:", "l"); }),
            "<no failure>");
  // A code of -1 is compared like any other and is no failure in itself.
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(-1), -1, "m"); }), "<no failure>");
}

// Every text assertion fails in the captured-text form, whichever test of the text it makes.
TEST(FailureForms, AnyAndNoneOfSeveralNeedlesFailInTheCapturedTextForm) {
  const DecodedText text("strict first message\n__REPLY_TO__:firstsender\n");
  EXPECT_EQ(failure_of([&] {
              expect_contains_any(text, {"strict first", "nobody"}, "l: ");
            }),
            "<no failure>");
  // The marker is in the text, but followed by "firstsender", so the needle "__REPLY_TO__:x" as a
  // whole is not.
  EXPECT_EQ(failure_of([&] {
              expect_contains_any(text, {"second", "__REPLY_TO__:x"}, "l: ");
            }),
            "l: " + std::string(text.view()));
  EXPECT_EQ(failure_of([&] {
              expect_contains_none(text, {"second", "nobody"}, "l: ");
            }),
            "<no failure>");
  // One needle found is enough to fail, even when the one before it is absent.
  EXPECT_EQ(failure_of([&] {
              expect_contains_none(text, {"second", "firstsender"}, "l: ");
            }),
            "l: " + std::string(text.view()));
  // The caller's verdict decides here: false against Wanted::present fails, with no search of the
  // frame's own needed.
  EXPECT_EQ(failure_of([&] { expect_text(text, {"x"}, Wanted::present, false, "own test: "); }),
            "own test: " + std::string(text.view()));
  // judge answers whether the verdict agrees with what was wanted: not found is right for absent,
  // found is wrong.
  EXPECT_TRUE(judge(text, {"x"}, Wanted::absent, false));
  EXPECT_FALSE(judge(text, {"x"}, Wanted::absent, true));
}

TEST(FailureForms, ContainsIsExactAndCaseSensitive) {
  EXPECT_TRUE(contains("xxSENT:recvrxx", "SENT:recvr"));
  EXPECT_FALSE(contains("sent:recvr", "SENT:recvr"));
  // A single space inside the needle's text breaks the match, since nothing is normalised.
  EXPECT_FALSE(contains("SENT: recvr", "SENT:recvr"));
  EXPECT_FALSE(contains("", "x"));
}

TEST(FailureForms, EqualityFormShowsBothValues) {
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(2), 0, "setup should exit 0"); }),
            "assertion `left == right` failed: setup should exit 0\n  left: 2\n right: 0");
  // With an empty message the colon after "failed" goes too; the received code is on the left, the
  // wanted one on the right.
  EXPECT_EQ(failure_of([] { expect_exit_code(exited(-1), 0, ""); }),
            "assertion `left == right` failed\n  left: -1\n right: 0");
}

TEST(FailureForms, CapturedTextWithNulCharactersIsKeptWhole) {
  // The length, 6 + 1 + 5 = 12, is needed because a string built from the bare literal would stop
  // at the NUL.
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
  // The bad byte sits deep inside the text, so both long halves must survive the decoding: 2001
  // bytes become 2003, as one byte turns into a three-byte replacement character.
  const std::string long_invalid = std::string(1000, 'x') + "\xFF" + std::string(1000, 'y');
  // Each invalid byte gets a replacement of its own, so "\xFF\xFE" gives two. Valid and empty
  // streams need no copy.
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
    // The first byte of the text is certain to be found. For the empty stream the needle is empty
    // as well, and an empty needle counts as found, so this fails there too.
    EXPECT_EQ(failure_of([&] {
                expect_not_contains(result.decoded_stderr(), c.text.substr(0, 1), "no: ");
              }),
              "no: " + c.text);
  }
}

// Each assertion that fails records what it looked for as data, the text it judged with it,
// and only the assertions that fail record anything.
TEST(FailureForms, AFailedAssertionRecordsWhatItLookedForAsData) {
  // The 10 is the length of "STOPPED:x\n", and run 2 differs from the body's run 3, so a mix-up of
  // the two would show below.
  const TextSource source{2, report::StreamName::standard_error, 0, 10};
  const DecodedText text(std::make_shared<const platform::ByteBuffer>("STOPPED:x\n"), source);
  report::Expectation body;
  body.want = report::Want::whole_body;
  body.body_run = 3;
  body.body_bytes = 7622;
  struct Case {
    std::string label;
    std::function<void()> assertion;
    report::Want want;
    std::vector<std::string> needles;
    // False for an assertion that judges no captured text, such as one about a path; its
    // expectation must then carry no source.
    bool judged;
  };
  const Case cases[] = {
      {"contains",
       [&] { expect_contains(text, "READY:x", "l: "); },
       report::Want::present,
       {"READY:x"},
       true},
      {"not contains",
       [&] { expect_not_contains(text, "STOPPED", "l: "); },
       report::Want::absent,
       {"STOPPED"},
       true},
      {"any of several",
       [&] {
         expect_contains_any(text, {"a:", "b:"}, "l: ");
       },
       report::Want::present,
       {"a:", "b:"},
       true},
      {"none of several",
       [&] {
         // Only ":x" occurs in the text, yet both needles must be recorded, as the expectation
         // holds what was looked for and not what was found.
         expect_contains_none(text, {"a:", ":x"}, "l: ");
       },
       report::Want::absent,
       {"a:", ":x"},
       true},
      {"nothing at all",
       [&] { expect_text(text, {}, Wanted::absent, true, "l: "); },
       report::Want::absent,
       {},
       true},
      {"the whole body",
       [&] { EXPECT_FALSE(judge(text, body, false)); },
       report::Want::whole_body,
       {},
       true},
      {"a path",
       [] { expect_exists("/no/such/path/here"); },
       report::Want::something_at,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh transcript for each case keeps the count of one below honest. It and the scope are
    // declared before the context, which points to them, so they outlive the binding.
    report::Transcript transcript;
    platform::ProcessScope scope;
    const harness::CheckContext context{"/x/nerb", &scope, &transcript, false};
    const harness::CheckContextBinding binding(context);
    // The message is dropped, since only the record matters here; the whole-body case does not
    // throw at all.
    failure_of(c.assertion);
    const std::vector<report::Expectation> noted = transcript.expectations();
    // This has to stop the test on a mismatch, because the lines after it read the first element.
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].want, c.want);
    EXPECT_EQ(noted[0].needles, c.needles);
    ASSERT_EQ(noted[0].judged.has_value(), c.judged);
    if (c.judged) {
      EXPECT_EQ(noted[0].judged->run, 2u);
      EXPECT_EQ(noted[0].judged->stream, report::StreamName::standard_error);
      EXPECT_EQ(noted[0].judged->byte_count, 10u);
    }
    if (c.want == report::Want::whole_body) {
      EXPECT_EQ(noted[0].body_run, 3u);
      EXPECT_EQ(noted[0].body_bytes, 7622u);
    }
    if (c.want == report::Want::something_at) {
      EXPECT_EQ(noted[0].path, "/no/such/path/here");
    }
  }
  // The same kinds of assertion, now holding, run under a new binding and must leave the
  // transcript empty.
  report::Transcript transcript;
  platform::ProcessScope scope;
  const harness::CheckContext context{"/x/nerb", &scope, &transcript, false};
  const harness::CheckContextBinding binding(context);
  expect_contains(text, "STOPPED", "l: ");
  expect_not_contains(text, "READY", "l: ");
  EXPECT_TRUE(judge(text, body, true));
  EXPECT_TRUE(transcript.expectations().empty());
}

TEST(FailureForms, LaunchFailureAppendsTheErrorDescription) {
  // Unlike captured text, the error description is set off from the lead-in by ": ", which the
  // frame adds itself.
  EXPECT_EQ(failure_of([] { fail_launch("deliver failed", "no such file"); }),
            "deliver failed: no such file");
}

}  // namespace
}  // namespace nerb::frame
