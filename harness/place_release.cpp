#include "harness/place_release.h"

#include <algorithm>

namespace nerb::harness {

std::chrono::steady_clock::time_point place_release_at(
    const report::Transcript& transcript, std::chrono::steady_clock::time_point started,
    std::chrono::seconds slow_note, std::chrono::steady_clock::time_point now) {
  const auto in_flight_since = transcript.oldest_in_flight_start();
  std::chrono::steady_clock::time_point at =
      (in_flight_since ? std::max(*in_flight_since, started) : now) + kWaitingOnTool;
  if (slow_note.count() > 0) at = std::min(at, started + slow_note);
  return at;
}

std::chrono::steady_clock::time_point earliest_place_release(
    std::chrono::steady_clock::time_point started, std::chrono::seconds slow_note) {
  if (slow_note.count() > 0) return started + std::min(slow_note, kWaitingOnTool);
  return started + kWaitingOnTool;
}

}  // namespace nerb::harness
