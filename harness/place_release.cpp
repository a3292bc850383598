#include "harness/place_release.h"

#include <algorithm>

namespace nerb::harness {

using Clock = platform::RunningClock;

Clock::time_point place_release_at(const report::Transcript& transcript, Clock::time_point started,
                                   std::chrono::seconds slow_note, Clock::time_point now) {
  Clock::time_point in_flight_since = now;
  // The transcript keeps steady-clock times: how long ago a run started is taken as time the
  // check ran, so a Ctrl-Z in between only lets the place go sooner.
  if (const auto steady_since = transcript.oldest_in_flight_start()) {
    const auto in_flight_for = std::chrono::steady_clock::now() - *steady_since;
    in_flight_since = std::max(now - in_flight_for, started);
  }
  Clock::time_point at = in_flight_since + kWaitingOnTool;
  if (slow_note.count() > 0) at = std::min(at, started + slow_note);
  return at;
}

Clock::time_point earliest_place_release(Clock::time_point started,
                                         std::chrono::seconds slow_note) {
  if (slow_note.count() > 0) return started + std::min(slow_note, kWaitingOnTool);
  return started + kWaitingOnTool;
}

}  // namespace nerb::harness
