// What a time-out says about the run the check was in: the run found again in the wound-down
// transcript, its streams quoted, and how it ended when it had ended by itself.
#include "harness/in_flight_text.h"

#include <gtest/gtest.h>

namespace nerb::harness {
namespace {

SharedBytes bytes(std::string text) {
  return std::make_shared<const platform::ByteBuffer>(text);
}

TEST(InFlightText, QuotesWhatTheRunInFlightWroteAndHowItEnded) {
  ProgramRun in_flight;
  in_flight.argv = {"/t/tool", "list"};
  // A fixed start and a passed-in now keep the clock out of the text: 2046 ms later reads as 2.05
  // s, rounded to two decimals.
  in_flight.started = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  const auto now = in_flight.started + std::chrono::milliseconds(2046);
  const std::string lead = " while running: /t/tool list\n  it had run for 2.05 s";

  ProgramRun stopped = in_flight;
  stopped.end = RunEnd::launch_error;
  stopped.out = bytes("ab\n");
  stopped.err = bytes("");
  ProgramRun held_open = stopped;
  // The run still has its launch_error end; an exit status recorded here is what adds the closing
  // words about output held open.
  held_open.ended_before = platform::ExitStatus{0, 0};
  ProgramRun long_output = stopped;
  // 513 bytes is one more than the 512 quoted, so the leading x is dropped and "..." marks the
  // cut, while the count stays 513.
  long_output.out = bytes("x" + std::string(512, 'y'));
  // A null stream reads as "not read", unlike the empty buffer above, which reads as "(0 bytes):
  // empty".
  long_output.err = nullptr;
  ProgramRun other = stopped;
  // Has the same start time as the run in flight and differs in its arguments, so a match on the
  // time alone would quote the wrong run.
  other.argv = {"/t/tool", "setup", "one"};

  const struct {
    const char* label;
    ProgramRun done;
    std::string text;
  } cases[] = {
      {"still in flight", in_flight,
       lead + "; what it wrote is not known: it had not ended a moment later"},
      {"stopped", stopped, lead + "; stdout (3 bytes): \"ab\\n\"; stderr (0 bytes): empty"},
      {"held open after its own end", held_open,
       lead + "; stdout (3 bytes): \"ab\\n\"; stderr (0 bytes): empty; the child itself had ended "
              "(exit code: 0) and something it started still held its output open"},
      {"long output", long_output,
       lead + "; stdout (513 bytes), ending: \"..." + std::string(512, 'y') +
           "\"; stderr: not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The unrelated run comes first, so taking the front of the transcript would fail here.
    EXPECT_EQ(in_flight_text(in_flight, {other, c.done}, now), c.text);
  }
  // With no matching run in the transcript the text stops after the lead and claims nothing about
  // output.
  EXPECT_EQ(in_flight_text(in_flight, {other}, now), lead);
}

}  // namespace
}  // namespace nerb::harness
