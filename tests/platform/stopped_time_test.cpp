// Past moments told in running time: a stop between two moments is left out of the time
// between them, and only the part of it that lies between them.
#include "platform/stopped_time.h"

#include <gtest/gtest.h>

#include <thread>

namespace nerb::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(RunningBetween, LeavesOutTheStopsBetweenTwoMoments) {
  const Steady::time_point before = Steady::now();
  std::this_thread::sleep_for(20ms);
  note_stop_began();
  std::this_thread::sleep_for(30ms);
  const Steady::time_point during = Steady::now();
  std::this_thread::sleep_for(70ms);
  note_stop_ended();
  std::this_thread::sleep_for(20ms);
  const Steady::time_point after = Steady::now();

  const std::vector<JobStop> stops = stops_between(before, after);
  ASSERT_EQ(stops.size(), 1u);
  const auto held = stops.front().ended - stops.front().began;
  EXPECT_GE(held, 100ms);
  EXPECT_TRUE(stops_between(after, Steady::now()).empty());

  // Across the stop: the steady span less the whole stop.
  EXPECT_EQ(running_between(before, after), (after - before) - held);
  // From inside the stop on: only what followed its end counts.
  EXPECT_EQ(running_between(during, after), after - stops.front().ended);
  // Before it, nothing changes; backwards, the sign turns.
  EXPECT_EQ(running_between(before, stops.front().began), stops.front().began - before);
  EXPECT_EQ(running_between(after, before), -running_between(before, after));

  // A span of running time from a moment ends later by the part of the stop it spans, and
  // is the same span again when told back in running time.
  const JobStop& stop = stops.front();
  const auto to_stop = stop.began - before;
  EXPECT_EQ(after_running(before, to_stop / 2), before + to_stop / 2);
  EXPECT_EQ(after_running(before, to_stop + 5ms), stop.ended + 5ms);
  EXPECT_EQ(after_running(during, 5ms), stop.ended + 5ms);
  EXPECT_EQ(after_running(after, 5ms), after + 5ms);
  EXPECT_EQ(running_between(before, after_running(before, to_stop + 5ms)), to_stop + 5ms);
}

}  // namespace
}  // namespace nerb::platform
