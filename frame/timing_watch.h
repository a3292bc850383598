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

// When a background receiver's output grew past what it held at the start.
class OutputArrival {
 public:
  // `baseline`: the size of the output before the awaited event; `since`: when the step began.
  OutputArrival(const OutputLines& lines, std::size_t baseline, WatchClock::time_point since);

  // Sleeps `pause`, as a plain sleep would, looking at the output every few milliseconds.
  void watch_for(std::chrono::milliseconds pause);
  // The receiver has ended: whatever it wrote has come by now at the latest.
  void receiver_ended();
  // From the step's start to the first output seen; nullopt when none was seen.
  std::optional<std::chrono::nanoseconds> used() const;
  WatchClock::time_point since() const { return since_; }

 private:
  void look(WatchClock::time_point now);

  const OutputLines& lines_;
  std::size_t baseline_;
  WatchClock::time_point since_;
  std::optional<WatchClock::time_point> arrived_;
};

// Records the wake step's margin, when the woken receiver's output arrived, and for a receiver
// `still_running` at the deadline, the deadline and what it had done by then.
void record_wake(const SandboxHome& home, const OutputArrival& arrival,
                 std::chrono::milliseconds deadline, bool still_running);

}  // namespace nerb::frame
