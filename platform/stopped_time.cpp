#include "platform/stopped_time.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace nerb::platform {
namespace {

using Steady = std::chrono::steady_clock;

struct Stops {
  std::mutex mutex;
  Steady::duration before{0};               // the stops that have ended
  std::optional<Steady::time_point> since;  // the stop in progress
  // Each stop that has ended, in order, so that a past moment can be told in running time.
  // One a Ctrl-Z: a user's doing, never many.
  std::vector<JobStop> ended;
};

// How much of the time up to `at` was spent stopped; the lock held.
Steady::duration stopped_until(const Stops& s, Steady::time_point at) {
  Steady::duration stopped{0};
  for (const JobStop& stop : s.ended) {
    if (stop.began >= at) break;
    stopped += std::min(stop.ended, at) - stop.began;
  }
  if (s.since && *s.since < at) stopped += at - *s.since;
  return stopped;
}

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
  if (s.since) {
    const Steady::time_point now = Steady::now();
    s.before += now - *s.since;
    try {
      s.ended.push_back(JobStop{*s.since, now});
    } catch (...) {
      // Out of memory: a past moment is then told as if this stop had not been.
    }
  }
  s.since.reset();
}

Steady::duration running_between(Steady::time_point from, Steady::time_point to) noexcept {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  return (to - stopped_until(s, to)) - (from - stopped_until(s, from));
}

Steady::time_point after_running(Steady::time_point from, Steady::duration span) noexcept {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  Steady::time_point at = from + span;
  for (const JobStop& stop : s.ended) {
    if (stop.began >= at) break;  // in order: every later stop comes after the moment
    if (stop.ended <= from) continue;
    at += stop.ended - std::max(stop.began, from);
  }
  return at;
}

std::vector<JobStop> stops_between(Steady::time_point from, Steady::time_point to) {
  Stops& s = stops();
  const std::lock_guard lock(s.mutex);
  std::vector<JobStop> found;
  for (const JobStop& stop : s.ended) {
    if (stop.began >= from && stop.began <= to) found.push_back(stop);
  }
  return found;
}

}  // namespace nerb::platform
