// When a running check stops holding one of the --test-threads places. A check that has
// waited long on one run of the tool only waits, it does not compute: the checks behind it
// may start beside it, so that a tool that hangs in many checks costs about one time limit.
#pragma once

#include <chrono>
#include <optional>

#include "platform/stopped_time.h"
#include "report/transcript.h"

namespace nerb::harness {

// As long as a working tool keeps any one run going in a check: the longest, a receiver held
// through a 500 ms settle and a 1500 ms quiet period, is woken about 2 s after it starts, and
// gives up its place at most a moment before it ends. A command of a working tool takes
// milliseconds.
inline constexpr std::chrono::seconds kWaitingOnTool{2};

// When the check started at `started` gives up its place: once a run of the tool has been in
// flight for kWaitingOnTool, or at its slow note (`slow_note`, zero for never), whichever comes
// first. With no run in flight now, a run started later passes kWaitingOnTool no sooner than
// `now` + kWaitingOnTool, which is when to look again.
platform::RunningClock::time_point place_release_at(const report::Transcript& transcript,
                                                    platform::RunningClock::time_point started,
                                                    std::chrono::seconds slow_note,
                                                    platform::RunningClock::time_point now);

// The soonest place_release_at can be for a check that starts at `started`; its slow note is
// no sooner.
platform::RunningClock::time_point earliest_place_release(
    platform::RunningClock::time_point started, std::chrono::seconds slow_note);

}  // namespace nerb::harness
