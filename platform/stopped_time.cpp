#include "platform/stopped_time.h"

#include <mutex>
#include <optional>

namespace nerb::platform {
namespace {

using Steady = std::chrono::steady_clock;

struct Stops {
  std::mutex mutex;
  Steady::duration before{0};               // the stops that have ended
  std::optional<Steady::time_point> since;  // the stop in progress
};

Stops& stops() {
  static Stops the_stops;
  return the_stops;
}

}  // namespace

RunningClock::time_point RunningClock::now() noexcept {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  // One reading: during a stop the clock stands exactly still.
  const Steady::time_point steady = s.since ? *s.since : Steady::now();
  return time_point(steady.time_since_epoch() - s.before);
}

void note_stop_began() noexcept {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  if (!s.since) s.since = Steady::now();
}

void note_stop_ended() noexcept {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  if (s.since) s.before += Steady::now() - *s.since;
  s.since.reset();
}

}  // namespace nerb::platform
