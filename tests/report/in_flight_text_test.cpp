// What a time-out says about the run the check was in: the run found again in the wound-down
// transcript, its streams quoted, and how it ended when it had ended by itself.
#include "report/in_flight_text.h"

#include <gtest/gtest.h>

namespace nerb::report {
namespace {

SharedBytes bytes(std::string text) {
  return std::make_shared<const platform::ByteBuffer>(text);
}

TEST(InFlightText, QuotesWhatTheRunInFlightWroteAndHowItEnded) {
  ProgramRun in_flight;
  in_flight.argv = {"/t/tool", "list"};
  in_flight.started = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  const auto now = in_flight.started + std::chrono::milliseconds(2046);
  const std::string lead = " while running: /t/tool list\n  it had run for 2.05 s";

  ProgramRun stopped = in_flight;
  stopped.end = RunEnd::launch_error;
  stopped.out = bytes("ab\n");
  stopped.err = bytes("");
  ProgramRun held_open = stopped;
  held_open.ended_before = platform::ExitStatus{0, 0};
  ProgramRun long_output = stopped;
  long_output.out = bytes("x" + std::string(512, 'y'));
  long_output.err = nullptr;
  ProgramRun other = stopped;
  other.argv = {"/t/tool", "setup", "one"};
  // Kept as the transcript keeps a stream past the bound: its head and its last bytes.
  auto flooded = std::make_shared<platform::ByteBuffer>();
  flooded->set_bound(8);
  flooded->append("headhead" + std::string(1000, 'm') + "the end");
  ProgramRun past_bound = stopped;
  past_bound.out = flooded;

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
      // The ending quoted is the stream's own, not the end of what was kept first.
      {"past the bound", past_bound,
       lead + "; stdout (1015 bytes), ending: \"...nd\"; stderr (0 bytes): empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(in_flight_text(in_flight, {other, c.done}, now), c.text);
  }
  EXPECT_EQ(in_flight_text(in_flight, {other}, now), lead);
}

// The whole time-out message: the limit, the run in flight if there was one, and the
// processes a signal had stopped, which no limit would have let finish.
TEST(TimeLimitMessage, NamesTheLimitTheRunInFlightAndStoppedProcesses) {
  ProgramRun in_flight;
  in_flight.argv = {"/t/tool", "list"};
  in_flight.started = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  const auto when = in_flight.started + std::chrono::seconds(10);
  const std::string limit = "check exceeded the time limit of 10 s";
  const std::string run = " while running: /t/tool list\n  it had run for 10.00 s";
  const std::string stopped_one =
      "\n  1 process of the check was stopped (SIGSTOP or a terminal's stop) when the limit "
      "passed, and could not run on";
  const struct {
    const char* label;
    std::optional<ProgramRun> in_flight;
    std::size_t stopped;
    std::string text;
  } cases[] = {
      {"between runs", std::nullopt, 0, limit},
      {"in a run", in_flight, 0, limit + run},
      {"in a run that was stopped", in_flight, 1, limit + run + stopped_one},
      {"several stopped", std::nullopt, 3,
       limit + "\n  3 processes of the check were stopped (SIGSTOP or a terminal's stop) when "
               "the limit passed, and could not run on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TimeLimitPassed passed{std::chrono::seconds(10), c.in_flight, when, c.stopped};
    EXPECT_EQ(time_limit_message(passed), c.text);
  }
}

}  // namespace
}  // namespace nerb::report
