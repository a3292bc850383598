// Watching what the tool does while a check waits out a fixed time, without changing the
// wait: the check still waits exactly as long, and the reports learn how close the tool came.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/running_tool.h"
#include "frame/sandbox_home.h"
#include "platform/stopped_time.h"

namespace nerb::frame {

using WatchClock = std::chrono::steady_clock;

// Waits `span` as a plain sleep would, except that a stop of the suite with Ctrl-Z, which
// stops the tool's processes too, does not count: the tool gets the time it was promised.
void wait_running(std::chrono::milliseconds span);

// A deadline `span` from its making on the running clock, as wait_running() counts: a Ctrl-Z
// of the suite, which stops the tool's processes too, brings it no nearer.
class RunningDeadline {
 public:
  explicit RunningDeadline(std::chrono::nanoseconds span);
  bool passed() const;

 private:
  platform::RunningClock::time_point until_;
};

// Records a timed step's margin in the home's transcript (nothing without one).
void record_margin(const SandboxHome& home, std::string step, std::chrono::nanoseconds allowance,
                   std::optional<std::chrono::nanoseconds> used);

// Waits `settle` from now, as a plain sleep would, while looking in the data root for the
// perch `perch_id` (its `ready` marker, else its folder); records when it appeared as the
// margin of the step "settle" and on the timeline; a perch not there by then is looked at
// again if the check fails.
void settle_watching_perch(const SandboxHome& home, std::string_view perch_id,
                           std::chrono::milliseconds settle);

// What a woken receiver did after the send that should wake it: when it exited (as the exit
// watch saw it) and when its output first grew past what it held at the send (as its drain
// saw the line come), which may be after the exit when something it left holds its stdout.
class OutputArrival {
 public:
  // `baseline`: the size of the output before the awaited event; `since`: when the step began.
  OutputArrival(const OutputLines& lines, std::size_t baseline, WatchClock::time_point since);

  // Sleeps `pause`, as a plain sleep would; a stop of the suite does not count.
  void watch_for(std::chrono::milliseconds pause);
  // The receiver has ended; `exited_at`: when the exit watch saw it, else now.
  void receiver_ended(std::optional<WatchClock::time_point> exited_at);
  // From the step's start to the receiver's exit; nullopt while it has not exited.
  std::optional<std::chrono::nanoseconds> used() const;
  // From the step's start to its first output seen; nullopt when none has come.
  std::optional<std::chrono::nanoseconds> output_after() const;
  WatchClock::time_point since() const { return since_; }
  // The same two moments themselves, for the timeline.
  std::optional<WatchClock::time_point> exited_at() const { return exited_; }
  std::optional<WatchClock::time_point> output_at() const { return lines_.grew_at(); }

 private:
  const OutputLines& lines_;
  WatchClock::time_point since_;
  std::optional<WatchClock::time_point> exited_;
};

// Records the wake step's margin (the receiver's exit), and for a receiver `still_running`
// at the deadline, the deadline and what it had done by then.
void record_wake(const SandboxHome& home, const OutputArrival& arrival,
                 std::chrono::milliseconds deadline, bool still_running);

// Once an ended receiver's whole output is in: when its output arrived, on the timeline, and
// how long after its exit where something it left held its stdout meanwhile.
void record_wake_output(const SandboxHome& home, const OutputArrival& arrival);

}  // namespace nerb::frame
