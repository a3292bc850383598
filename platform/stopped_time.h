// The time this process spent stopped by job control (Ctrl-Z until it was continued), and a
// clock that leaves it out: a check's limits count the time it could run, not the time the
// user held the suite. The stops are per process by nature, so they are kept here, once.
#pragma once

#include <chrono>
#include <vector>

namespace nerb::platform {

// The steady clock with the time stopped taken out; during a stop it stands still.
struct RunningClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<RunningClock>;
  static constexpr bool is_steady = false;  // it halts during a stop: waits on it loop
  static time_point now() noexcept;
};

// The time from `from` to `to` (steady moments, past or now) that the process could run: the
// stops between them left out. Negative when `to` comes first. Every time a report gives is
// measured so, on the same clock as the checks' waits and limits.
std::chrono::steady_clock::duration running_between(
    std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) noexcept;

// The steady moment at which `span` of running time has passed since `from`: later than
// `from + span` by the stops that ended in between (a stop still in progress is not counted).
// What a deadline counted on the running clock gives as its moment.
std::chrono::steady_clock::time_point after_running(
    std::chrono::steady_clock::time_point from, std::chrono::steady_clock::duration span) noexcept;

// A stop by job control that has ended, in steady time.
struct JobStop {
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point ended;
};

// The stops that ended and began within [from, to], in order.
std::vector<JobStop> stops_between(std::chrono::steady_clock::time_point from,
                                   std::chrono::steady_clock::time_point to);

// For the interrupt watcher, around the stop it makes: the stop counts from the moment it
// is decided, so that a thread that runs on before the watcher has noted the continuation
// never sees the stopped time as time run.
void note_stop_began() noexcept;
void note_stop_ended() noexcept;

}  // namespace nerb::platform
