#include "report/run_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "report/observation_text.h"

namespace nerb::report {
namespace {

using namespace std::chrono_literals;

ProgramRun run_of(std::vector<std::string> argv) {
  ProgramRun run;
  run.argv = std::move(argv);
  return run;
}

// "+N ms" of `at` on the transcript's clock, as the sentence gives it.
std::string offset(const Transcript& transcript, std::chrono::steady_clock::time_point at) {
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string text = "+";
  text += std::to_string(whole_ms(at - transcript.origin()));
  text += " ms";
  return text;
}

// The sentence of the fact end_against_start makes of the transcript; none without a fact.
std::optional<std::string> said_of(const Transcript& transcript, std::size_t ended,
                                   std::size_t started) {
  const std::optional<Observation> fact = end_against_start(transcript, ended, started);
  if (!fact) return std::nullopt;
  return observation_words(*fact, transcript.origin()).observed;
}

// A receiver's end is set against another run's start, on either side of it, from the times
// the transcript recorded; without a recorded end, or for a run it does not hold, nothing.
TEST(EndAgainstStart, SaysOnWhichSideOfTheStartTheEndFellAndByHowMuch) {
  Transcript transcript;
  transcript.set_origin(std::chrono::steady_clock::now());
  const std::size_t early = transcript.start(run_of({"nerb", "poll", "early"}));
  const std::size_t late = transcript.start(run_of({"nerb", "poll", "dozer", "--once"}));
  std::this_thread::sleep_for(30ms);
  const std::size_t sender = transcript.start(run_of({"nerb", "send", "dozer", "nudger"}));
  std::this_thread::sleep_for(30ms);
  const auto send_start = transcript.runs().at(sender).started;

  EXPECT_EQ(said_of(transcript, late + 1, sender + 1), std::nullopt);
  EXPECT_EQ(said_of(transcript, 4, 1), std::nullopt);
  EXPECT_EQ(said_of(transcript, 0, 1), std::nullopt);

  transcript.ended(late, platform::ExitStatus{}, false, send_start + 20ms);
  const long long after_ms = whole_ms(20ms);
  EXPECT_EQ(said_of(transcript, late + 1, sender + 1),
            "[2] poll dozer --once ended at " + offset(transcript, send_start + 20ms) + ", " +
                std::to_string(after_ms) + " ms after [3] send dozer nudger started (" +
                offset(transcript, send_start) + ")");

  const auto early_end = transcript.runs().at(early).started + 1ms;
  transcript.ended(early, platform::ExitStatus{}, false, early_end);
  const std::string said = *said_of(transcript, early + 1, sender + 1);
  const long long before_ms =
      whole_ms(send_start - transcript.origin()) - whole_ms(early_end - transcript.origin());
  EXPECT_EQ(said, "[1] poll early ended at " + offset(transcript, early_end) + ", " +
                      std::to_string(before_ms) + " ms before [3] send dozer nudger started (" +
                      offset(transcript, send_start) + ")");
  EXPECT_GE(before_ms, 29);
}

}  // namespace
}  // namespace nerb::report
